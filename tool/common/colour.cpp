#include "common/colour.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace volinfo_tool {

bool parse_colour(const char *value, colour_mode &mode) {
  if (std::strcmp(value, "auto") == 0) {
    mode = colour_mode::automatic;
  } else if (std::strcmp(value, "always") == 0) {
    mode = colour_mode::always;
  } else if (std::strcmp(value, "never") == 0) {
    mode = colour_mode::never;
  } else {
    return false;
  }
  return true;
}

bool colour_wanted(colour_mode mode) {
  if (mode != colour_mode::automatic) return mode == colour_mode::always;
  const char *no_colour = std::getenv("NO_COLOR");
  const char *terminal = std::getenv("TERM");
  return (no_colour == nullptr || *no_colour == '\0') && isatty(STDOUT_FILENO) != 0 &&
         (terminal == nullptr || std::strcmp(terminal, "dumb") != 0);
}

std::string painted(const std::string &text, const char *colour, bool on) {
  if (!on) return text;
  return std::string("\x1b[") + colour + "m" + text + "\x1b[0m";
}

}  // namespace volinfo_tool
