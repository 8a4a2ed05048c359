/*
 * Formats the tool's messages: both variadic functions hand their arguments to one writer, and
 * usage_error builds on them and returns a status that a command can return in turn.
 */
#include "tool_messages.hpp"

#include <cstdarg>
#include <cstdio>

#include "commands.hpp"

namespace volinfo_tool {
namespace {

// FORMAT is a printf format with ARGUMENTS, checked where the callers are.
[[gnu::format(printf, 2, 0)]] void write_message(const char *prefix, const char *format,
                                                 std::va_list arguments) {
  std::fflush(stdout);
  std::fputs(prefix, stderr);
  // vfprintf uses up the argument list, so it can be read only once here; the caller still has to
  // end it.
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

int usage_error(const char *message) {
  // Passing the message through %s keeps percent signs in it from being read as conversions.
  if (message != nullptr) tool_error("%s\n", message);
  tool_note("Try 'volinfo --help' for more information.\n");
  return exit_usage;
}

int print_help(const char *help) {
  std::fputs(help, stdout);
  return exit_ok;
}

}  // namespace volinfo_tool
