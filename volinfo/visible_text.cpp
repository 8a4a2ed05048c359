/*
 * Turns text into a visible form by copying each character or putting an ASCII escape in its
 * place. escape_visible drives the loop: bytes from 0x80 up go through decode_utf8, and
 * is_hidden_control then judges the decoded code point. The two escape writers fill a small local
 * buffer, which is copied out only if it fits whole. No state outlives a call.
 */
#include "visible_text.hpp"

#include <cstring>

namespace vinfo {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Writes "\xHH" for BYTE into ESCAPE; its length.
std::size_t byte_escape(unsigned byte, char *escape) noexcept {
  escape[0] = '\\';
  escape[1] = 'x';
  escape[2] = hex_digits[(byte >> 4) & 0xf];
  escape[3] = hex_digits[byte & 0xf];
  return 4;
}

// Writes "\uHHHH" for CODE_POINT, or "\UHHHHHHHH" beyond U+FFFF, into
// ESCAPE (10 bytes); its length.
std::size_t code_point_escape(std::uint32_t code_point, char *escape) noexcept {
  const int digits = code_point > 0xffff ? 8 : 4;
  escape[0] = '\\';
  escape[1] = digits == 8 ? 'U' : 'u';
  for (int i = 0; i < digits; ++i) {
    // The highest hex digit comes first: for U+202E the shifts 12, 8, 4, 0 give 2, 0, 2, e.
    escape[2 + i] = hex_digits[(code_point >> (4 * (digits - 1 - i))) & 0xf];
  }
  return static_cast<std::size_t>(2 + digits);
}

}  // namespace

utf8_sequence decode_utf8(std::string_view text) noexcept {
  if (text.empty()) return {0, 0};
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  std::uint32_t code_point;
  if (lead < 0x80) return {lead, 1};
  // 0xc0 and 0xc1 could only begin overlong forms, and 0x80 to 0xbf are continuation bytes, so
  // none of them may lead.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {0, 0};
    // Each continuation byte adds six bits: e2 80 ae goes 0x2, 0x80, 0x202e.
    code_point = (code_point << 6) | (byte(i) & 0x3fu);
  }
  // Two bytes need no test, since a lead of 0xc2 or more already gives at least 0x80.
  const bool shortest =
      length == 2 || (length == 3 && code_point >= 0x800) || (length == 4 && code_point >= 0x10000);
  const bool scalar = code_point <= 0x10ffff && (code_point < 0xd800 || code_point > 0xdfff);
  if (!shortest || !scalar) return {0, 0};
  return {code_point, length};
}

bool is_hidden_control(std::uint32_t code_point) noexcept {
  for (const code_point_range &range : hidden_code_points) {
    // Relies on the table's ascending order; an unsorted row would be missed.
    if (code_point < range.first) return false;
    if (code_point <= range.last) return true;
  }
  return false;
}

std::size_t escape_visible(std::string_view text, char *out, std::size_t room) noexcept {
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size();) {
    char escape[10];
    const char *piece = escape;
    std::size_t piece_length;
    std::size_t consumed = 1;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const utf8_sequence sequence = decode_utf8(text.substr(i));
      if (sequence.length == 0) {
        // A stray byte: only 0x80..0x9F would act as a C1 control.
        piece_length = byte <= 0x9f ? byte_escape(byte, escape) : 1;
        // Length 1 means the byte is kept, as an escape here takes 4.
        if (piece_length == 1) piece = text.data() + i;
      } else {
        consumed = sequence.length;
        if (is_hidden_control(sequence.code_point)) {
          piece_length = code_point_escape(sequence.code_point, escape);
        } else {
          piece = text.data() + i;
          piece_length = sequence.length;
        }
      }
    } else if (byte >= 0x20 && byte != 0x7f && byte != '\\') {
      piece = text.data() + i;
      piece_length = 1;
    } else {
      escape[0] = '\\';
      piece_length = 2;
      switch (byte) {
        case '\\': escape[1] = '\\'; break;
        case '\n': escape[1] = 'n'; break;
        case '\r': escape[1] = 'r'; break;
        case '\t': escape[1] = 't'; break;
        default: piece_length = byte_escape(byte, escape);
      }
    }
    // Stopping, not skipping ahead to a shorter piece, keeps the output an unbroken prefix.
    if (written + piece_length > room) break;
    std::memcpy(out + written, piece, piece_length);
    written += piece_length;
    i += consumed;
  }
  return written;
}

}  // namespace vinfo
