/*
 * Turns the word given for a colour mode into a yes or no for standard output, and wraps text in
 * escape sequences when told to.
 */
#include "common/colour.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace volinfo_tool {

bool parse_colour(const char *value, colour_mode &mode) {
  for (std::size_t i = 0; i < std::size(colour_mode_names); ++i) {
    if (std::strcmp(value, colour_mode_names[i]) == 0) {
      mode = static_cast<colour_mode>(i);
      return true;
    }
  }
  return false;
}

bool colour_wanted(colour_mode mode) {
  if (mode != colour_mode::automatic) return mode == colour_mode::always;
  const char *no_colour = std::getenv("NO_COLOR");
  const char *terminal = std::getenv("TERM");
  // An empty NO_COLOR counts as unset, and a missing TERM does not rule colour out; only the value
  // "dumb" does.
  return (no_colour == nullptr || *no_colour == '\0') && isatty(STDOUT_FILENO) != 0 &&
         (terminal == nullptr || std::strcmp(terminal, "dumb") != 0);
}

std::string painted(const std::string &text, const char *colour, bool on) {
  if (!on) return text;
  return std::string("\x1b[") + colour + "m" + text + "\x1b[0m";
}

}  // namespace volinfo_tool
