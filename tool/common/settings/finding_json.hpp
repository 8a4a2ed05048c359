// One finding as JSON, the same in lint's output and in check's.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace volinfo_tool {

// {"file", "line" (null for the file as a whole), "severity", "code",
// "message", "hint"}.
nlohmann::ordered_json finding_json(const std::string &file, unsigned line, const char *severity,
                                    const std::string &code, const std::string &message,
                                    const std::string &hint);

}  // namespace volinfo_tool
