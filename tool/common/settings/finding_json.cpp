/*
 * Builds the JSON object for one finding, its keys in the order they are assigned.
 */
#include "common/settings/finding_json.hpp"

namespace volinfo_tool {

nlohmann::ordered_json finding_json(const std::string &file, unsigned line, const char *severity,
                                    const std::string &code, const std::string &message,
                                    const std::string &hint) {
  nlohmann::ordered_json entry;
  entry["file"] = file;
  // Both branches are spelled out as JSON values because null and a number share no type.
  entry["line"] = line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(line);
  entry["severity"] = severity;
  entry["code"] = code;
  entry["message"] = message;
  entry["hint"] = hint;
  return entry;
}

}  // namespace volinfo_tool
