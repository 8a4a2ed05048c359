#include "volume_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_string.hpp"
#include "descriptor.hpp"
#include "limits.hpp"

namespace vinfo {
namespace {

constexpr char deleted_suffix[] = " (deleted)";

bool ends_with(const char *text, std::size_t length, const char *suffix) noexcept {
  const std::size_t suffix_length = std::strlen(suffix);
  return length >= suffix_length &&
         std::memcmp(text + length - suffix_length, suffix, suffix_length) == 0;
}

// The absolute, link-free name of the directory DIR (a descriptor of it,
// opened from DIR_NAME) into NAME of SIZE bytes; its length, or 0.  The
// kernel tells the name of an open directory under /proc/self/fd; where
// that is not mounted, realpath works it out from DIR_NAME.
std::size_t directory_name(int dir, const char *dir_name, char *name, std::size_t size) noexcept {
  char link[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  const ssize_t got = readlink(link, name, size);
  if (got < 0) {
    if (errno != ENOENT) return 0;
    char resolved[PATH_MAX];
    if (realpath(dir_name, resolved) == nullptr) return 0;
    const std::size_t length = std::strlen(resolved);
    if (length >= size) return 0;
    std::memcpy(name, resolved, length + 1);
    return length;
  }
  const auto length = static_cast<std::size_t>(got);
  // A name that fills the buffer may have been cut; one that does not
  // begin with "/" lies outside the process's root.
  if (length == 0 || length >= size || name[0] != '/') return 0;
  name[length] = '\0';
  // A removed directory has no name any more: the kernel shows the last
  // one with this suffix.  A directory may be named so, though; only one
  // without links is gone.
  if (ends_with(name, length, deleted_suffix)) {
    struct stat status {};
    if (fstat(dir, &status) != 0 || status.st_nlink == 0) return 0;
  }
  return length;
}

// A descriptor of the directory that PATH names, or of the directory that
// holds PATH when it is not a directory itself; -1 on failure.  DIR_NAME
// receives the name it was opened by.
int open_start_directory(const char *path, char *dir_name, std::size_t size) noexcept {
  if (bounded_copy(dir_name, path, size) >= size) return -1;
  const int dir = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0 || errno != ENOTDIR) return dir;
  // Not a directory, or a path through something that is not one: only
  // the first has a status and a containing directory.
  struct stat status {};
  if (stat(path, &status) != 0 || S_ISDIR(status.st_mode)) return -1;
  char *last_slash = std::strrchr(dir_name, '/');
  if (last_slash == nullptr) return -1;
  *last_slash = '\0';
  return open(dir_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the directory DIR (a descriptor of it, opened from DIR_NAME) may
// be searched, as entering it requires.  Kernels before faccessat2 cannot
// ask a descriptor; the name is asked instead.
bool searchable(int dir, const char *dir_name) noexcept {
  if (faccessat(dir, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return true;
  if (errno != ENOSYS && errno != EINVAL) return false;
  return faccessat(AT_FDCWD, dir_name, X_OK, AT_EACCESS) == 0;
}

// PATH's directory, opened as open_start_directory does; PATH becomes its
// absolute, link-free name.  The descriptor, or -1 (PATH is then as it was
// or cut).
int open_and_name_start(char *path, std::size_t size) noexcept {
  char dir_name[path_buffer_size];
  descriptor dir(open_start_directory(path, dir_name, sizeof dir_name));
  if (dir.get() < 0) return -1;
  char name[path_buffer_size];
  const std::size_t length = directory_name(dir.get(), dir_name, name, sizeof name);
  if (length == 0 || length >= size) return -1;
  std::memcpy(path, name, length + 1);
  return dir.release();
}

// PATH holds an absolute directory name; tries it and each directory above
// it for NAME, as find_in_path describes.  START, when not -1, is a
// descriptor of PATH's directory, which must be searchable as entering it
// requires: only a first candidate whose status is refused is a sign that
// it may not be, so only then is it asked.
char *search_upward(char *path, const char *name, std::size_t size, int start) noexcept {
  const std::size_t name_length = std::strlen(name);
  // The directory part of a candidate ends before this position; the
  // file-system root is the empty directory part, so that its marker is
  // "/.AppleDesktop" and the root comes out as "/".
  std::size_t dir_end = std::strlen(path);
  while (dir_end > 0 && path[dir_end - 1] == '/') --dir_end;

  for (bool first = true;; first = false) {
    if (dir_end + name_length < size) {
      std::memcpy(path + dir_end, name, name_length + 1);
      struct stat status {};
      if (stat(path, &status) == 0) {
        path[dir_end] = '/';
        path[dir_end + 1] = '\0';
        return path;
      }
      if (first && start >= 0 && errno == EACCES) {
        path[dir_end] = '\0';
        if (!searchable(start, dir_end == 0 ? "/" : path)) return nullptr;
      }
    } else if (first && start >= 0 && !searchable(start, path)) {
      return nullptr;
    }
    if (dir_end == 0) return nullptr;
    path[dir_end] = '\0';
    const char *parent_end = std::strrchr(path, '/');
    if (parent_end == nullptr) return nullptr;
    dir_end = static_cast<std::size_t>(parent_end - path);
  }
}

}  // namespace

char *make_path_absolute(char *path, std::size_t size) noexcept {
  const descriptor dir(open_and_name_start(path, size));
  if (dir.get() < 0 || !searchable(dir.get(), path)) return nullptr;
  return path;
}

char *find_in_path(char *path, const char *name, std::size_t size) noexcept {
  return search_upward(path, name, size, -1);
}

char *find_volumeroot(char *path, std::size_t size) noexcept {
  const descriptor start(open_and_name_start(path, size));
  if (start.get() < 0) return nullptr;
  return search_upward(path, volume_marker, size, start.get());
}

char *volume_root_of(const char *start, char *buffer, std::size_t size) noexcept {
  if (bounded_copy(buffer, start, size) >= size) return nullptr;
  return find_volumeroot(buffer, size);
}

int open_volume_start(const char *start, char *buffer, std::size_t size,
                      std::size_t *levels) noexcept {
  if (bounded_copy(buffer, start, size) >= size) return -1;
  descriptor dir(open_and_name_start(buffer, size));
  if (dir.get() < 0) return -1;
  char start_name[path_buffer_size];
  std::memcpy(start_name, buffer, std::strlen(buffer) + 1);
  if (search_upward(buffer, volume_marker, size, dir.get()) == nullptr) return -1;
  // The root's name (ending in "/") begins the start's; each "/" after it
  // is one directory further down.
  *levels = 0;
  if (std::strcmp(start_name, "/") != 0) {
    for (const char *c = start_name + std::strlen(buffer) - 1; *c != '\0'; ++c) {
      *levels += *c == '/';
    }
  }
  return dir.release();
}

int open_above(int dir, std::size_t levels, const char *name, int flags) noexcept {
  // "../" repeated LEVELS times, then NAME, in pieces that fit a path.
  constexpr std::size_t levels_per_piece = (path_buffer_size - 1) / 3 - 64;
  char relative[path_buffer_size];
  descriptor piece_dir(-1);
  int from = dir;
  while (levels > levels_per_piece) {
    for (std::size_t i = 0; i < levels_per_piece; ++i) std::memcpy(relative + 3 * i, "../", 3);
    relative[3 * levels_per_piece - 1] = '\0';
    piece_dir.reset(openat(from, relative, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (piece_dir.get() < 0) return -1;
    from = piece_dir.get();
    levels -= levels_per_piece;
  }
  for (std::size_t i = 0; i < levels; ++i) std::memcpy(relative + 3 * i, "../", 3);
  if (bounded_copy(relative + 3 * levels, name, sizeof relative - 3 * levels) >=
      sizeof relative - 3 * levels) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return openat(from, relative, flags);
}

}  // namespace vinfo
