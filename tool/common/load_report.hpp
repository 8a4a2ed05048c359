// What to tell the user when a load fails.
#pragma once

#include <string>

namespace volinfo_tool {

// Writes that the settings of the volume at ROOT could not be read, and
// WHY (already escaped), when there are words for it.
void report_unreadable_settings(const std::string &root, const std::string &why);

// Writes one line saying why no volume holds PATH: a path too long, no
// free descriptor, a start that cannot be reached or entered, a file right
// below "/", a dangling .AppleDesktop link or a directory that may not be
// searched on the way up, or no marker anywhere up to "/".
void report_no_volume(const char *path);

}  // namespace volinfo_tool
