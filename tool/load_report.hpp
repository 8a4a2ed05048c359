// What to tell the user when a load fails.
#pragma once

#include <volinfo/volinfo.hpp>

namespace volinfo_tool {

// Writes one line saying why loading PATH failed, judged from what VOLUME
// holds: the module has no message for a missing volume, and has already
// written its own for a settings file it could not open or read.
void report_load_failure(const char *path, const vinfo::volume_settings &volume);

// Writes one line saying why no volume holds PATH.
void report_no_volume(const char *path);

}  // namespace volinfo_tool
