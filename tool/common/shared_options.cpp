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

option_taken take_shared_option(int opt, const char *argument, shared_options &options) {
  switch (opt) {
    case 'j': options.json = true; return option_taken::taken;
    case 'q':
      options.quiet = true;
      quiet_progress();
      return option_taken::taken;
    case 'z': options.null = true; return option_taken::taken;
    case 'f': {
      const std::string_view format(argument);
      if (format != "json" && format != "text") {
        usage_error("--format takes text or json");
        return option_taken::refused;
      }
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

int option_error(const char *command, char **argv, const option *long_options) {
  // getopt_long leaves the word it stopped at before optind.
  const std::string word = argv[optind - 1];
  std::string said;
  if (word.rfind("--", 0) == 0) {
    const std::string name = word.substr(2, word.find('=') - 2);
    const option *known = nullptr;
    for (const option *o = long_options; o->name != nullptr; ++o) {
      if (name == o->name) known = o;
    }
    if (known == nullptr) {
      said = "unrecognized option '--" + escaped(name) + "'";
    } else if (known->has_arg == no_argument) {
      said = "option '--" + name + "' takes no value";
    } else {
      said = "option '--" + name + "' needs a value";
    }
  } else {
    bool takes_value = false;
    bool known = false;
    for (const option *o = long_options; o->name != nullptr; ++o) {
      if (o->val == optopt) {
        known = true;
        takes_value = o->has_arg != no_argument;
      }
    }
    const std::string letter = escaped(std::string(1, static_cast<char>(optopt)));
    said = known && takes_value ? "option '-" + letter + "' needs a value"
                                : "unrecognized option '-" + letter + "'";
  }
  tool_error("%s: %s\n", command, said.c_str());
  tool_note("Try 'volinfo %s --help' for more information.\n", command);
  return exit_usage;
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
