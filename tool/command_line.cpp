// What every command shares on the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "commands.hpp"
#include "tool_messages.hpp"

namespace volinfo_tool {

int usage_error(const char *message) {
  if (message != nullptr) tool_error("%s\n", message);
  tool_note("Try 'volinfo --help' for more information.\n");
  return exit_usage;
}

int print_help(const char *help) {
  std::fputs(help, stdout);
  return exit_ok;
}

bool silence_standard_output() {
  // Text already buffered must leave before descriptor 1 is redirected, or it would end up in
  // /dev/null too.
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const bool silenced = dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  close(null);
  return silenced;
}

// JSON is written even on failure: "yaml" sets it to false and returns false, leaving the same
// JSON as "text" does, so only the result tells them apart.
bool parse_format(const char *value, bool &json) {
  const std::string_view format(value);
  json = format == "json";
  return json || format == "text";
}

}  // namespace volinfo_tool
