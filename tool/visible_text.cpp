/*
 * Scans text byte by byte and replaces control characters with visible escapes, for plain text and
 * for JSON. Bytes from 0x80 up go through a strict UTF-8 decoder first, so that a control is
 * recognised by its code point and harmless characters are copied whole. Where decoding fails, the
 * scan moves on by a single byte, so the bytes after a broken sequence are still examined.
 */
#include "visible_text.hpp"

#include <cstdint>
#include <cstdio>

namespace volinfo_tool {
namespace {

// The code point of the UTF-8 sequence at the start of TEXT and its
// length, or a length of 0 when TEXT does not start with a whole, shortest
// sequence of a code point.
struct decoded {
  std::uint32_t code_point;
  std::size_t length;
};

// TEXT must not be empty, as the lead byte is read before any length check. The lead gives the
// length and the top bits, and each further byte adds six: E2 80 AE gives 2, then 0x80, then
// 0x202e.
decoded decode_utf8(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  std::uint32_t code_point;
  // C0 and C1 could only begin overlong forms of ASCII. Leaving them out here is why two-byte
  // sequences need no further check for shortness.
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
    code_point = (code_point << 6) | (byte(i) & 0x3fu);
  }
  const bool shortest =
      (length == 3 && code_point >= 0x800) || (length == 4 && code_point >= 0x10000) || length == 2;
  // F4 90 80 80 passes the lead and continuation checks but gives 0x110000, so the upper limit is
  // tested here along with the surrogates.
  const bool scalar = code_point <= 0x10ffff && (code_point < 0xd800 || code_point > 0xdfff);
  if (!shortest || !scalar) return {0, 0};
  return {code_point, length};
}

bool is_hidden_control(std::uint32_t code_point) {
  return (code_point >= 0x80 && code_point <= 0x9f) ||
         (code_point >= 0x202a && code_point <= 0x202e) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

std::string byte_escape(unsigned byte) {
  char text[sizeof "\\xff"];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

std::string code_point_escape(std::uint32_t code_point) {
  // Room for four hex digits is enough because callers pass only code points accepted by
  // is_hidden_control, the highest being 0x2069.
  char text[sizeof "\\uffff"];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code_point));
  return text;
}

std::string escaped(std::string_view text, bool keep_backslashes) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const decoded sequence = decode_utf8(text.substr(i));
      if (sequence.length == 0) {
        shown += byte <= 0x9f ? byte_escape(byte) : std::string(1, text[i]);
        // In C3 0A the lead byte is kept, and 0A is then read afresh and shown as \n.
        ++i;
      } else {
        shown += is_hidden_control(sequence.code_point)
                     ? code_point_escape(sequence.code_point)
                     : std::string(text.substr(i, sequence.length));
        i += sequence.length;
      }
      continue;
    }
    switch (byte) {
      // Module messages arrive with backslash escapes already in them, and doubling the backslash
      // would escape those twice.
      case '\\': shown += keep_backslashes ? "\\" : "\\\\"; break;
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      default: shown += byte < 0x20 || byte == 0x7f ? byte_escape(byte) : text.substr(i, 1);
    }
    ++i;
  }
  return shown;
}

}  // namespace

std::string escaped(std::string_view text) {
  return escaped(text, false);
}

std::string escaped_module_message(std::string_view message) {
  return escaped(message, true);
}

std::string json_escaped(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const auto byte = static_cast<unsigned char>(json[i]);
    if (byte == 0x7f) {
      safe += "\\u007f";
      ++i;
      continue;
    }
    const decoded sequence = byte >= 0x80 ? decode_utf8(json.substr(i)) : decoded{0, 0};
    if (sequence.length != 0 && is_hidden_control(sequence.code_point)) {
      safe += code_point_escape(sequence.code_point);
      i += sequence.length;
    } else {
      // ASCII and undecodable bytes both have length 0 here and count as one, so the loop always
      // advances.
      const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
      safe += json.substr(i, length);
      i += length;
    }
  }
  return safe;
}

}  // namespace volinfo_tool
