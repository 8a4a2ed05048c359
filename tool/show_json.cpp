/*
 * Builds a record's JSON object by letting each row of the field table add its own entry, in table
 * order, and renders JSON values as printable text.
 */
#include "show_json.hpp"

#include "escaped_text.hpp"
#include "record_fields.hpp"

namespace volinfo_tool {

nlohmann::ordered_json record_json(const volinfo &vi, bool volume_registered) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  for (const record_field &field : record_fields()) {
    field.json({vi, volume_registered}, field.name, record);
  }
  return record;
}

std::string json_text(const nlohmann::ordered_json &value) {
  // The replace handler substitutes U+FFFD for bytes that are not UTF-8, where the default one
  // would throw.
  return json_escaped(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string json_array_element(const nlohmann::ordered_json &value) {
  std::string element = "  ";
  for (const char c : json_text(value)) {
    element += c;
    // Line feeds inside strings are escaped by dump, so this indents layout only.
    if (c == '\n') element += "  ";
  }
  return element;
}

}  // namespace volinfo_tool
