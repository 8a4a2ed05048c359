// Colour for the words that say how things stand (a lint's severities,
// check's verdicts), on a terminal only unless asked: --color=auto (the
// default), always or never; NO_COLOR set to anything turns auto off.
#pragma once

#include <string>

namespace volinfo_tool {

enum class colour_mode { automatic, always, never };

// The words of --color, in the order of colour_mode.
inline constexpr const char *colour_mode_names[] = {"auto", "always", "never"};

// Reads the value of --color; false for anything but auto, always, never.
bool parse_colour(const char *value, colour_mode &mode);

// Whether standard output gets colour under MODE.
bool colour_wanted(colour_mode mode);

// The colours, as SGR parameters.
inline constexpr const char *colour_good = "32";     // green
inline constexpr const char *colour_warning = "33";  // yellow
inline constexpr const char *colour_bad = "31";      // red
inline constexpr const char *colour_note = "36";     // cyan

// TEXT in COLOUR when ON, else TEXT as it is.
std::string painted(const std::string &text, const char *colour, bool on);

}  // namespace volinfo_tool
