#include "tool_messages.hpp"

#include <cstdarg>
#include <cstdio>

namespace volinfo_tool {
namespace {

// FORMAT is a printf format with ARGUMENTS, checked where the callers are.
[[gnu::format(printf, 2, 0)]] void write_message(const char *prefix, const char *format,
                                                 std::va_list arguments) {
  std::fflush(stdout);
  std::fputs(prefix, stderr);
  std::vfprintf(stderr, format, arguments);
}

}  // namespace

void tool_error(const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_message("volinfo: ", format, arguments);
  va_end(arguments);
}

void tool_note(const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_message("", format, arguments);
  va_end(arguments);
}

}  // namespace volinfo_tool
