/*
 * Builds the JSON of a record from the table of its fields and writes JSON values as text.
 * json_text first adds the base64 members, then dumps with bad UTF-8 replaced, then escapes;
 * json_array_element indents that text for a place in an array.
 */
#include "common/show_json.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/escaped_text.hpp"
#include "common/record_fields.hpp"
#include "volinfo/tool_text.hpp"

namespace volinfo_tool {

nlohmann::ordered_json record_json(const volinfo &vi, bool volume_registered) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  for (const record_field &field : record_fields()) {
    field.json({vi, volume_registered}, field.name, record);
  }
  return record;
}

namespace {

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const vinfo::utf8_sequence sequence = vinfo::decode_utf8(text.substr(i));
    if (sequence.length == 0) return false;
    i += sequence.length;
  }
  return true;
}

std::string base64(std::string_view bytes) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // Missing bytes of the last group count as zero and N + 1 digits are written: "M", 0x4D, gives
  // the group 0x4D0000, the digits 19 and 16, and so "TQ==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      encoded += k <= n ? digits[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
  }
  return encoded;
}

// VALUE with, beside each text member that is not UTF-8 (a name with any
// byte), MEMBER_base64: its exact bytes, which the text's U+FFFD lose.
nlohmann::ordered_json with_byte_forms(const nlohmann::ordered_json &value) {
  if (value.is_array()) {
    nlohmann::ordered_json elements = nlohmann::ordered_json::array();
    for (const auto &element : value) elements.push_back(with_byte_forms(element));
    return elements;
  }
  // A string reached through an array comes back unchanged, as it has no member name to put
  // _base64 after.
  if (!value.is_object()) return value;
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  for (const auto &[key, member] : value.items()) {
    members[key] = with_byte_forms(member);
    if (member.is_string() && !is_utf8(member.get_ref<const std::string &>())) {
      members[key + "_base64"] = base64(member.get_ref<const std::string &>());
    }
  }
  return members;
}

}  // namespace

std::string json_text(const nlohmann::ordered_json &value) {
  return json_escaped(
      with_byte_forms(value).dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string json_array_element(const nlohmann::ordered_json &value) {
  std::string element = "  ";
  // Line feeds inside strings are escaped by the dump, so those met here are line ends of the
  // layout.
  for (const char c : json_text(value)) {
    element += c;
    if (c == '\n') element += "  ";
  }
  return element;
}

}  // namespace volinfo_tool
