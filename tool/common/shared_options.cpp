/*
 * Checks the values of the options that several commands share and puts them into one
 * shared_options, each taker returning keep_reading or what usage_error gives; print_name and
 * silence_standard_output then carry out --null and --quiet on standard output.
 */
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

int take_json(shared_options &options, const char *) {
  options.json = true;
  return keep_reading;
}

int take_quiet(shared_options &options, const char *) {
  options.quiet = true;
  quiet_progress();
  return keep_reading;
}

int take_format(shared_options &options, const char *value) {
  const std::string_view format(value);
  if (format != "json" && format != "text") return usage_error("--format takes text or json");
  options.json = format == "json";
  return keep_reading;
}

int take_colour(shared_options &options, const char *value) {
  if (!parse_colour(value, options.colour_asked)) {
    return usage_error("--color takes auto, always or never");
  }
  return keep_reading;
}

int take_wait(shared_options &options, const char *value) {
  if (!parse_wait_limit(value, options.wait))
    return usage_error("--wait takes a number of seconds");
  return keep_reading;
}

void print_name(const std::string &name, const shared_options &options) {
  if (options.null) {
    // data() ends in a NUL, so one byte more than size() writes the name and its terminator.
    std::fwrite(name.data(), 1, name.size() + 1, stdout);  // with its terminator
  } else {
    std::printf("%s\n", escaped(name).c_str());
  }
}

bool silence_standard_output() {
  // Flushed first, so that text already buffered still reaches the old standard output and is not
  // lost to /dev/null.
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const bool silenced = dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  close(null);
  return silenced;
}

}  // namespace volinfo_tool
