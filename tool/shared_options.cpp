/*
 * Stores the options that commands have in common, and can silence standard output.
 * take_shared_option handles one option per call and answers whether it was taken, refused with
 * the usage message already given, or is not shared, which leaves it to the caller.
 */
#include "shared_options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "tool_messages.hpp"

namespace volinfo_tool {

option_taken take_shared_option(int opt, const char *argument, shared_options &options) {
  switch (opt) {
    case 'j': options.json = true; return option_taken::taken;
    case 'q': options.quiet = true; return option_taken::taken;
    case 'f': {
      const std::string_view format(argument);
      if (format != "json" && format != "text") {
        usage_error("--format takes text or json");
        return option_taken::refused;
      }
      // Assigned either way, so --format=text after -j turns JSON off again.
      options.json = format == "json";
      return option_taken::taken;
    }
    case colour_option:
      if (!parse_colour(argument, options.colour_asked)) {
        usage_error("--color takes auto, always or never");
        return option_taken::refused;
      }
      return option_taken::taken;
    case wait_option:
      if (!parse_wait_limit(argument, options.wait)) {
        usage_error("--wait takes a number of seconds");
        return option_taken::refused;
      }
      return option_taken::taken;
    default: return option_taken::not_shared;
  }
}

bool silence_standard_output() {
  // Text printed before this call still goes to the real standard output.
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const bool silenced = dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  // Descriptor 1 keeps its own reference to /dev/null.
  close(null);
  return silenced;
}

}  // namespace volinfo_tool
