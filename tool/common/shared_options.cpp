#include "common/shared_options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"

namespace volinfo_tool {

option_taken take_shared_option(int id, const char *value, shared_options &options) {
  switch (id) {
    case 'j': options.json = true; return option_taken::taken;
    case 'q':
      options.quiet = true;
      quiet_progress();
      return option_taken::taken;
    case 'z': options.null = true; return option_taken::taken;
    case 'f': {
      const std::string_view format(value);
      if (format != "json" && format != "text") {
        usage_error("--format takes text or json");
        return option_taken::refused;
      }
      options.json = format == "json";
      return option_taken::taken;
    }
    case colour_option:
      if (!parse_colour(value, options.colour_asked)) {
        usage_error("--color takes auto, always or never");
        return option_taken::refused;
      }
      return option_taken::taken;
    case wait_option:
      if (!parse_wait_limit(value, options.wait)) {
        usage_error("--wait takes a number of seconds");
        return option_taken::refused;
      }
      return option_taken::taken;
    default: return option_taken::not_shared;
  }
}

int reading_status(option_taken taken) {
  // A row no reader takes is a fault of the command's table.
  return taken == option_taken::taken ? keep_reading : exit_usage;
}

void print_name(const std::string &name, const shared_options &options) {
  if (options.null) {
    std::fwrite(name.data(), 1, name.size() + 1, stdout);  // with its terminator
  } else {
    std::printf("%s\n", escaped(name).c_str());
  }
}

bool silence_standard_output() {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const bool silenced = dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  close(null);
  return silenced;
}

}  // namespace volinfo_tool
