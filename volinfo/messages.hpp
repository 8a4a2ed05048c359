// The module's messages: each goes, as one text without a line end, to the
// host's log function when it set one, else to standard error.
//
// Texts that come from outside (file names, keys, values, codepage names)
// are escaped on the way (escape_visible), so that a name or a value cannot
// start a line of its own in the host's log or drive the terminal of
// whoever reads it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "for_tool.hpp"

namespace vinfo {

struct message_part {
  std::string_view text;
  bool from_outside;  // escaped with escape_visible
};

// A part of the message's own wording, written as it is.
constexpr message_part fixed(std::string_view text) noexcept {
  return {text, false};
}

// A part that a settings file or a name supplied.
constexpr message_part outside(std::string_view text) noexcept {
  return {text, true};
}

// The system's description of the error number ERROR, from the thread-safe
// strerror_r; BUFFER may receive it.
const char *error_text(int error, char *buffer, std::size_t size) noexcept;

// Room for any error text error_text gives.
inline constexpr std::size_t error_text_size = 128;

// Sends the message made of PARTS, in order.
void log_message(std::initializer_list<message_part> parts) noexcept;

// Sends "PREFIX (FILE): DESCRIPTION OF ERROR".
VOLINFO_FOR_TOOL void log_file_error(const char *prefix, const char *file, int error) noexcept;

}  // namespace vinfo
