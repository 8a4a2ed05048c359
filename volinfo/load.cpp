// loadvolinfo: a volume's settings from any path inside it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "limits.hpp"
#include "settings_file.hpp"
#include "settings_parser.hpp"
#include "volinfo.h"
#include "volume_root.hpp"

namespace {

// Reads the settings file named by FILE_NAME into *VI; the load's result.
int read_settings(const char *file_name, volinfo *vi) noexcept {
  vinfo::settings_file file(file_name);
  if (!file.is_open()) {
    std::fprintf(stderr, "error opening volinfo (%s): %s", file_name, std::strerror(errno));
    return -1;
  }
  if (!file.lock_shared()) return -1;
  // Asked only under the lock, so that the size it takes is the one the
  // lock keeps.
  if (!file.is_regular()) {
    std::fprintf(stderr, "error opening volinfo (%s): %s", file_name,
                 errno == EINVAL ? "Not a regular file" : std::strerror(errno));
    return -1;
  }

  char line[vinfo::line_buffer_size];
  while (file.read_line(line, sizeof line) != 0) {
    vinfo::parse_line(line, file.last_text_length(), vi);
  }
  // A read that fails part-way leaves settings unread, such as a READONLY
  // option, so the load must not pass for complete.
  if (file.read_failed()) {
    std::fprintf(stderr, "error reading volinfo (%s): %s", file_name, std::strerror(errno));
    return -1;
  }
  file.unlock();
  return 0;
}

}  // namespace

extern "C" int loadvolinfo(const char *path, struct volinfo *vi) noexcept {
  if (path == nullptr || vi == nullptr) return -1;
  *vi = volinfo{};

  char buffer[vinfo::path_buffer_size];
  if (vinfo::volume_root_of(path, buffer, sizeof buffer) == nullptr) return -1;

  vi->root_path = strdup(buffer);
  if (vi->root_path == nullptr) {
    std::fprintf(stderr, "strdup: %s", std::strerror(errno));
    return -1;
  }

  if (!vinfo::append_settings_file_name(buffer, sizeof buffer)) {
    errno = ENAMETOOLONG;
    std::fprintf(stderr, "error opening volinfo (%s%s%s): %s", vi->root_path, vinfo::settings_dir,
                 vinfo::settings_name, std::strerror(errno));
    return -1;
  }
  return read_settings(buffer, vi);
}
