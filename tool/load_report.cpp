/*
 * Turns a failed load into one line on standard error. A volume with a root path was found, so its
 * settings are to blame; without one, the path is examined again to say why no volume holds it.
 */
#include "load_report.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "record_format.hpp"

namespace volinfo_tool {

void report_load_failure(const char *path, const vinfo::volume_settings &volume) {
  if (const auto root = volume.root_path()) {
    std::fprintf(stderr, "volinfo: cannot read the settings of the volume at %s\n",
                 escaped(*root).c_str());
    return;
  }
  report_no_volume(path);
}

void report_no_volume(const char *path) {
  // Escaped before stat, so that nothing runs between the failing call and the reading of errno.
  const std::string shown = escaped(path);
  struct stat status {};
  // Tells a path that cannot be reached from one that exists but lies in no volume.
  if (stat(path, &status) != 0) {
    std::fprintf(stderr, "volinfo: cannot access %s: %s\n", shown.c_str(), std::strerror(errno));
  } else if (!S_ISDIR(status.st_mode) && std::strchr(path, '/') == nullptr) {
    // The loader takes a file's directory from the text before its last
    // "/", so a bare file name has none.
    std::fprintf(stderr, "volinfo: no volume found for %s: name its directory too, as in ./%s\n",
                 shown.c_str(), shown.c_str());
  } else {
    std::fprintf(stderr,
                 "volinfo: no volume found for %s: no directory from there up to / holds "
                 ".AppleDesktop\n",
                 shown.c_str());
  }
}

}  // namespace volinfo_tool
