/*
 * Makes text printable in two ways: plain text through the module's escaper, finished JSON by a
 * scan that rewrites only DEL and hidden code points.
 */
#include "common/escaped_text.hpp"

#include <cstdio>

#include "volinfo/tool_text.hpp"

namespace volinfo_tool {

std::string escaped(std::string_view text) {
  // Room for the longest possible result; the next line cuts it to the length written.
  std::string shown(text.size() * vinfo::max_escape_growth, '\0');
  shown.resize(vinfo::escape_visible(text, shown.data(), shown.size()));
  return shown;
}

std::string json_escaped(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const vinfo::utf8_sequence sequence = vinfo::decode_utf8(json.substr(i));
    // A byte that does not decode counts as one, so the loop still advances and copies it
    // unchanged.
    const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
    if (sequence.length != 0 &&
        (sequence.code_point == 0x7f || vinfo::is_hidden_control(sequence.code_point))) {
      // Beyond U+FFFF, JSON spells a code point as a surrogate pair.
      const auto code_point = static_cast<unsigned>(sequence.code_point);
      char escape[32];
      if (code_point > 0xffff) {
        std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x",
                      0xd800 + ((code_point - 0x10000) >> 10),
                      0xdc00 + ((code_point - 0x10000) & 0x3ff));
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", code_point);
      }
      safe += escape;
    } else {
      safe += json.substr(i, length);
    }
    i += length;
  }
  return safe;
}

}  // namespace volinfo_tool
