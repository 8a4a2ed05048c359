// What to tell the user when a load fails.
#pragma once

#include <string>

#include <volinfo/volinfo.hpp>

namespace volinfo_tool {

// Writes one line saying why loading PATH failed, judged from what VOLUME
// holds: the module has no message for a missing volume, and has already
// written its own for a settings file it could not open or read.
void report_load_failure(const char *path, const vinfo::volume_settings &volume);

// Writes one line saying why no volume holds PATH: a path too long, no
// free descriptor, a start that cannot be reached or entered, a file right
// below "/", a dangling .AppleDesktop link or a directory that may not be
// searched on the way up, or no marker anywhere up to "/".
void report_no_volume(const char *path);

// Writes that the wait for the lock on the settings file FILE was given up
// after SECONDS.
void report_lock_given_up(const std::string &file, double seconds);

}  // namespace volinfo_tool
