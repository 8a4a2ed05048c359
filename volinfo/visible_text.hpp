// Text from outside (settings files, names) made safe to show: nothing in
// it can start a line of its own, move the cursor, recolour or retitle a
// terminal, or reorder what is shown around it.  The module's messages and
// everything the volinfo tool prints go through this one escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vinfo {

// The code point of the UTF-8 sequence at the start of TEXT and its
// length; a length of 0 when TEXT does not start with a whole, shortest
// sequence of a Unicode scalar value.
struct utf8_sequence {
  std::uint32_t code_point;
  std::size_t length;
};
utf8_sequence decode_utf8(std::string_view text) noexcept;

// C1 controls (U+0080..U+009F) and the bidirectional controls
// (U+202A..U+202E, U+2066..U+2069): code points that act on a terminal or
// on the order of what is shown.
bool is_hidden_control(std::uint32_t code_point) noexcept;

// The most bytes one byte of text can become.
inline constexpr std::size_t max_escape_growth = 4;

// Writes TEXT to OUT (ROOM bytes, no terminator added) with every control
// made a visible escape: C0 controls as \n, \r, \t or \xHH, DEL as \x7f,
// the backslash as \\, C1 and bidirectional controls written in UTF-8 as
// \uHHHH, and bytes 0x80..0x9F that are not part of UTF-8 as \xHH.  Every
// other byte stays as it is.  What does not fit is left out, never half an
// escape.  Returns the number of bytes written.
std::size_t escape_visible(std::string_view text, char *out, std::size_t room) noexcept;

}  // namespace vinfo
