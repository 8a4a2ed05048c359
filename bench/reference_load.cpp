/*
 * Loads a volume by path name, as a yardstick for the library's load. The start's absolute name
 * comes from the kernel and is shortened one component at a time until the marker is found beneath
 * it. The number of steps then gives the "../" climb to the settings file, while the shortened
 * name becomes the root path.
 */
#include "reference_load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "limits.hpp"
#include "settings_file.hpp"
#include "settings_parser.hpp"

namespace vinfo_bench {

// The old contents of *VI are overwritten without being freed, so the caller must have released
// its texts before.
int reference_load(const char *start_dir, volinfo *vi) {
  *vi = volinfo{};
  const int dir = open(start_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  char name[4096];
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  // readlink adds no terminator, so its count marks the end of the name; the 64 bytes held back
  // leave room for the marker's name.
  const ssize_t got = readlink(link, name, sizeof name - 64);
  if (got <= 0) {
    close(dir);
    return -1;
  }
  std::size_t dir_end = static_cast<std::size_t>(got);
  std::size_t levels = 0;
  // From "/a/b" this tries "/a/b/.AppleDesktop", "/a/.AppleDesktop" and "/.AppleDesktop"; DIR_END
  // is 0 at the last, where the search gives up.
  for (;; ++levels) {
    std::memcpy(name + dir_end, "/.AppleDesktop", sizeof "/.AppleDesktop");
    struct stat status {};
    if (stat(name, &status) == 0) break;
    if (dir_end == 0) {
      close(dir);
      return -1;
    }
    name[dir_end] = '\0';
    dir_end = static_cast<std::size_t>(std::strrchr(name, '/') - name);
  }
  char relative[4096];
  for (std::size_t i = 0; i < levels; ++i) std::memcpy(relative + 3 * i, "../", 3);
  std::strcpy(relative + 3 * levels, ".AppleDesktop/.volinfo");
  vinfo::settings_file file(openat(dir, relative, vinfo::settings_file::open_flags));
  close(dir);
  // Read and parsed as the library does, then unlocked before the close,
  // as it was.
  if (!file.is_open() || !file.is_readable() || !file.lock_shared()) return -1;
  char line[vinfo::line_buffer_size];
  while (file.read_line(line, sizeof line) != 0) vinfo::parseline(line, vi);
  if (file.read_error() != 0) return -1;
  file.unlock();
  // The marker's name still follows DIR_END, so cutting one past it keeps the slash:
  // "/a/.AppleDesktop" becomes "/a/".
  name[dir_end + 1] = '\0';
  vi->root_path = strdup(name);
  return vi->root_path == nullptr ? -1 : 0;
}

}  // namespace vinfo_bench
