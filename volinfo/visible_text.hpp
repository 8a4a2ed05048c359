// Text from outside (settings files, names) made safe to show: nothing in
// it can start a line of its own, move the cursor, recolour or retitle a
// terminal, or reorder what is shown around it.  The module's messages and
// everything the volinfo tool prints go through this one escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "for_tool.hpp"

namespace vinfo {

// The code point of the UTF-8 sequence at the start of TEXT and its
// length; a length of 0 when TEXT does not start with a whole, shortest
// sequence of a Unicode scalar value.
struct utf8_sequence {
  std::uint32_t code_point;
  std::size_t length;
};
VOLINFO_FOR_TOOL utf8_sequence decode_utf8(std::string_view text) noexcept;

struct code_point_range {
  std::uint32_t first;
  std::uint32_t last;
};

// The code points that act on a terminal, reorder what is shown around
// them, or show as nothing, so that two different names would print
// alike: the C1 controls, the line and paragraph separators, and every
// format character (Unicode's category Cf: the bidirectional controls,
// zero-width spaces and joiners, the byte order mark, invisible operators,
// tags, ...).  In order, so that a lookup can stop early.
inline constexpr code_point_range hidden_code_points[] = {
    {0x0080, 0x009f},   {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},
    {0x06dd, 0x06dd},   {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},
    {0x180e, 0x180e},   {0x200b, 0x200f},   {0x2028, 0x202e},   {0x2060, 0x2064},
    {0x2066, 0x206f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
    {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
    {0xe0001, 0xe0001}, {0xe0020, 0xe007f},
};

// Whether CODE_POINT is one of hidden_code_points.
VOLINFO_FOR_TOOL bool is_hidden_control(std::uint32_t code_point) noexcept;

// The most bytes one byte of text can become.
inline constexpr std::size_t max_escape_growth = 4;

// Writes TEXT to OUT (ROOM bytes, no terminator added) with every control
// made a visible escape: C0 controls as \n, \r, \t or \xHH, DEL as \x7f,
// the backslash as \\, the hidden code points written in UTF-8 as \uHHHH
// (\UHHHHHHHH beyond U+FFFF), and bytes 0x80..0x9F that are not part of
// UTF-8 as \xHH.  Every
// other byte stays as it is.  What does not fit is left out, never half an
// escape.  Returns the number of bytes written.
VOLINFO_FOR_TOOL std::size_t escape_visible(std::string_view text, char *out,
                                            std::size_t room) noexcept;

}  // namespace vinfo
