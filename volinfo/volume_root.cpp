#include "volume_root.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bounded_string.hpp"
#include "current_directory.hpp"
#include "limits.hpp"

namespace vinfo {

char *find_volumeroot(char *path, std::size_t size) noexcept {
  if (make_path_absolute(path, size) == nullptr) return nullptr;
  return find_in_path(path, volume_marker, size);
}

char *volume_root_of(const char *start, char *buffer, std::size_t size) noexcept {
  if (bounded_copy(buffer, start, size) >= size) return nullptr;
  return find_volumeroot(buffer, size);
}

char *make_path_absolute(char *path, std::size_t size) noexcept {
  // Entering the directory and asking for the current directory's name is
  // what resolves symbolic links and dot components into the real name.
  directory_visit visit;
  if (!visit.ready()) return nullptr;
  char dir[path_buffer_size];
  if (!visit.enter(path)) {
    // Entering the path itself fails with ENOTDIR exactly when it is not a
    // directory (after following links), which is when its containing
    // directory is meant; so no status query is needed to tell.
    if (errno != ENOTDIR) return nullptr;
    if (bounded_copy(dir, path, sizeof dir) >= sizeof dir) return nullptr;
    char *last_slash = std::strrchr(dir, '/');
    if (last_slash == nullptr) return nullptr;
    *last_slash = '\0';
    if (!visit.enter(dir)) return nullptr;
  }
  const bool named = getcwd(dir, sizeof dir) != nullptr;
  if (!visit.leave() || !named) return nullptr;

  const std::size_t length = std::strlen(dir);
  if (length >= size) return nullptr;
  std::memcpy(path, dir, length + 1);
  return path;
}

char *find_in_path(char *path, const char *name, std::size_t size) noexcept {
  const std::size_t name_length = std::strlen(name);
  // The directory part of a candidate ends before this position; the
  // file-system root is the empty directory part, so that its marker is
  // "/.AppleDesktop" and the root comes out as "/".
  std::size_t dir_end = std::strlen(path);
  while (dir_end > 0 && path[dir_end - 1] == '/') --dir_end;

  for (;;) {
    if (dir_end + name_length < size) {
      std::memcpy(path + dir_end, name, name_length + 1);
      struct stat status {};
      if (stat(path, &status) == 0) {
        path[dir_end] = '/';
        path[dir_end + 1] = '\0';
        return path;
      }
    }
    if (dir_end == 0) return nullptr;
    path[dir_end] = '\0';
    const char *parent_end = std::strrchr(path, '/');
    if (parent_end == nullptr) return nullptr;
    dir_end = static_cast<std::size_t>(parent_end - path);
  }
}

}  // namespace vinfo
