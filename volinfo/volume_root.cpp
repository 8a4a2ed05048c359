#include "volume_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !VOLINFO_POSIX_ONLY
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bounded_string.hpp"
#include "descriptor.hpp"
#include "fork_safety.hpp"
#include "limits.hpp"
#include "posix_only.hpp"

namespace vinfo {
namespace {

// A directory is opened only to be searched.  POSIX has no O_PATH, and the
// C libraries that lack O_SEARCH open it for reading, which a directory
// that may be searched but not read refuses.
#if !VOLINFO_POSIX_ONLY
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int directory_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr char deleted_suffix[] = " (deleted)";
// The calling thread's descriptors by number: a host's thread may have a
// table of its own, where /proc/self would show the process's.
constexpr char descriptor_names[] = "/proc/thread-self/fd/";
constexpr std::size_t marker_length = sizeof volume_marker - 1;

[[maybe_unused]] bool ends_with(const char *text, std::size_t length, const char *suffix) noexcept {
  const std::size_t suffix_length = std::strlen(suffix);
  return length >= suffix_length &&
         std::memcmp(text + length - suffix_length, suffix, suffix_length) == 0;
}

// Whether PATH is absolute and has no "." or ".." component: such a name,
// opened without following any link, is already the absolute, link-free
// name of what it opened, once repeated and trailing slashes are dropped.
bool is_plain_absolute(const char *path) noexcept {
  if (path[0] != '/') return false;
  for (const char *c = path; *c != '\0'; ++c) {
    if (*c != '/' || c[1] != '.') continue;
    const char after = c[2] == '.' ? c[3] : c[2];
    if (after == '/' || after == '\0') return false;
  }
  return true;
}

// PATH with repeated slashes made one and a trailing one dropped ("/"
// stays), into NAME of SIZE bytes; its length, or 0 when it does not fit.
// A slash is written only once something follows it, so that the name
// needs no more room than it takes.
std::size_t plain_name(const char *path, char *name, std::size_t size) noexcept {
  std::size_t length = 0;
  for (const char *c = path; *c != '\0'; ++c) {
    if (*c == '/' && length > 0 && (name[length - 1] == '/' || c[std::strspn(c, "/")] == '\0')) {
      continue;
    }
    if (length + 1 >= size) return 0;
    name[length++] = *c;
  }
  name[length] = '\0';
  return length;
}

// Opens PATH with FLAGS without following any link on the way, where the
// kernel can (openat2); -1 with errno ENOSYS where it cannot.
int open_without_links(const char *path, int flags) noexcept {
#if VOLINFO_POSIX_ONLY
  static_cast<void>(path);
  static_cast<void>(flags);
  errno = ENOSYS;
  return -1;
#else
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return open_tracked(
      [&] { return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how)); });
#endif
}

// Whether an openat2 failure says only that it could not prove the name
// link-free (a link on the way, or no openat2 here), so that the directory
// is to be opened and named the long way.
bool proof_unavailable(int error) noexcept {
  return error == ELOOP || error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG;
}

// Opens PATH one component after the other, none of them followed when it
// is a symbolic link; the last with FLAGS.  -1 with errno ELOOP when a
// link is on the way.
int open_component_wise(const char *path, int flags) noexcept {
  char component[path_buffer_size];
  if (bounded_copy(component, path, sizeof component) >= sizeof component) {
    errno = ENAMETOOLONG;
    return -1;
  }
  descriptor at(open_tracked([&] { return open(path[0] == '/' ? "/" : ".", directory_flags); }));
  for (char *next = component; at.get() >= 0;) {
    while (*next == '/') ++next;
    if (*next == '\0') break;
    char *end = std::strchr(next, '/');
    char *after = end == nullptr ? next + std::strlen(next) : end;
    while (*after == '/') ++after;
    const bool last = *after == '\0';
    if (end != nullptr) *end = '\0';
    const int step_flags = (last ? flags : directory_flags) | O_NOFOLLOW;
    int opened = open_tracked([&] { return openat(at.get(), next, step_flags); });
    if (opened < 0 && (errno == ENOTDIR || errno == ELOOP)) {
      // O_NOFOLLOW with O_DIRECTORY says ENOTDIR of a link: tell them apart.
      const int error = errno;
      struct stat status {};
      errno = fstatat(at.get(), next, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)
                  ? ELOOP
                  : error;
    }
    if (last) return opened;
    at.reset(opened);
    next = after;
  }
  // A PATH of slashes alone, or empty.
  return at.get() < 0 ? -1 : open_tracked([&] { return openat(at.get(), ".", flags); });
}

// Opens the directory PATH (O_PATH) and puts its absolute, link-free name
// into NAME (SIZE bytes); the descriptor, or -1 with errno set.  With
// LINKS refuse, a symbolic link anywhere in PATH fails it with ELOOP.
int open_named_directory(const char *path, char *name, std::size_t size,
                         start_links links) noexcept {
  const bool plain = is_plain_absolute(path);
  if (plain || links == start_links::refuse) {
    const int opened = links == start_links::refuse
                           ? open_directory_without_links(path, directory_flags)
                           : open_without_links(path, directory_flags);
    if (opened >= 0) {
      descriptor dir(opened);
      if (plain ? plain_name(path, name, size) != 0
                : directory_name(dir.get(), path, name, size) != 0) {
        return dir.release();
      }
      if (plain) errno = ENAMETOOLONG;
      return -1;
    }
    if (links == start_links::refuse || !proof_unavailable(errno)) return -1;
  }
  descriptor dir(open_tracked([&] { return open(path, directory_flags); }));
  if (dir.get() < 0) return -1;
  if (directory_name(dir.get(), path, name, size) == 0) return -1;
  return dir.release();
}

}  // namespace

int open_and_name_start(const char *path, char *name, std::size_t size,
                        start_links links) noexcept {
  char dir_path[path_buffer_size];
  if (bounded_copy(dir_path, path, sizeof dir_path) >= sizeof dir_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int dir = open_named_directory(dir_path, name, size, links);
  if (dir >= 0 || errno != ENOTDIR) return dir;
  // Not a directory, or a path through something that is not one: only
  // the first has a status and a containing directory.
  struct stat status {};
  if (stat(path, &status) != 0 || S_ISDIR(status.st_mode)) return -1;
  char *last_slash = std::strrchr(dir_path, '/');
  if (last_slash == nullptr) return -1;
  *last_slash = '\0';
  return open_named_directory(dir_path, name, size, links);
}

namespace {

// Whether the directory DIR may be searched, as entering it requires: a
// lookup of "." in it is itself a search, made with the rights the process
// opens files with, and asks no name.
bool searchable(int dir) noexcept {
  struct stat status {};
  return fstatat(dir, ".", &status, 0) == 0;
}

// How many levels one name climbs at most: every "../" in a name is a
// lookup of its own, so a climb that asked each level by one name from the
// start would cost the square of its depth.  Past this many the climb
// takes a new base, the directory that many levels up.
constexpr std::size_t levels_per_base = 8;

// Room for the longest name a climb asks: the "../" of one base's climb and
// a name below the candidate (the settings file's is the longest).
constexpr std::size_t climb_name_size = 3 * levels_per_base + 32;

// The climb from the start, by ".." alone, which follows no link: every
// candidate is asked relative to a base descriptor (the start, or one taken
// every levels_per_base levels) by "../" repeated and a name below it.
class marker_climb {
 public:
  explicit marker_climb(int start) noexcept : start_(start) {}

  // The status of NAME in the directory LEVELS above the start (LEVELS
  // never falls), with FLAGS for fstatat; 0, or -1 with errno set.
  int status(std::size_t levels, const char *name, struct stat *status, int flags = 0) noexcept {
    char relative[climb_name_size];
    if (!reach(levels) || !climb_name(levels - base_levels_, name, relative)) return -1;
    return fstatat(from(), relative, status, flags);
  }

  // Opens NAME in the directory LEVELS above the start with FLAGS ("." for
  // that directory itself); the descriptor, or -1 with errno set.
  int open(std::size_t levels, const char *name, int flags) noexcept {
    char relative[climb_name_size];
    if (!reach(levels) || !climb_name(levels - base_levels_, name, relative)) return -1;
    return open_tracked([&] { return openat(from(), relative, flags); });
  }

 private:
  int from() const noexcept { return base_.get() >= 0 ? base_.get() : start_; }

  // Moves the base up until LEVELS lies at most levels_per_base above it.
  bool reach(std::size_t levels) noexcept {
    while (levels - base_levels_ > levels_per_base) {
      const int up = open(base_levels_ + levels_per_base, ".", directory_flags);
      if (up < 0) return false;
      base_.reset(up);
      base_levels_ += levels_per_base;
    }
    return true;
  }

  // "../" CLIMB times, then NAME, into RELATIVE.
  static bool climb_name(std::size_t climb, const char *name,
                         char (&relative)[climb_name_size]) noexcept {
    for (std::size_t i = 0; i < climb; ++i) std::memcpy(relative + 3 * i, "../", 3);
    if (bounded_copy(relative + 3 * climb, name, sizeof relative - 3 * climb) >=
        sizeof relative - 3 * climb) {
      errno = ENAMETOOLONG;
      return false;
    }
    return true;
  }

  const int start_;
  descriptor base_;
  std::size_t base_levels_ = 0;
};

// Whether the directory LEVELS above the start is the file-system root,
// whose ".." is itself.
bool is_filesystem_root(marker_climb &climb, std::size_t levels) noexcept {
  struct stat here {
  }, above{};
  return climb.status(levels, ".", &here) == 0 && climb.status(levels, "..", &above) == 0 &&
         here.st_dev == above.st_dev && here.st_ino == above.st_ino;
}

// The search: NAME holds the name of the start as open_and_name_start gave
// it; the start and the directories above it are asked for the marker.  On
// success *LEVELS says how far above the start the first marker lies and
// NAME holds the name worked out for that directory, followed by "/"; that
// name is only a guess (the start may have moved meanwhile) until a
// descriptor of the directory proves it.  -1 with errno ENOENT when no
// directory up to "/" holds the marker; EACCES when a directory on the way
// up may not be searched (the search does not go round it by name, which a
// user could lead elsewhere meanwhile); EAGAIN when the climb reached the
// top of the start's name below the file-system root, the start having
// moved deeper meanwhile.
int find_marker_level(marker_climb &climb, int start, char *name, std::size_t size,
                      std::size_t *levels) noexcept {
  // The directory part of a candidate ends before this position; the
  // file-system root is the empty directory part, so that its marker is
  // "/.AppleDesktop" and the root comes out as "/".
  std::size_t dir_end = std::strlen(name);
  while (dir_end > 0 && name[dir_end - 1] == '/') --dir_end;
  for (std::size_t level = 0;; ++level) {
    // A candidate whose name does not fit counts as absent.
    if (dir_end + 1 + marker_length < size) {
      struct stat status {};
      if (climb.status(level, volume_marker, &status) == 0) {
        name[dir_end] = '/';
        name[dir_end + 1] = '\0';
        *levels = level;
        return 0;
      }
      // A refusal means that the climb may not pass a directory on the way
      // up, or that the marker is a link into a place that may not be
      // searched, which counts as absent, like a dangling link.  The first
      // leaves every candidate above out of reach: asking them by name
      // instead would follow names that a user may change meanwhile to
      // lead elsewhere, so the search ends there.
      if (errno == EACCES &&
          climb.status(level, volume_marker, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        errno = EACCES;
        return -1;
      }
    } else if (level == 0 && !searchable(start)) {
      errno = EACCES;
      return -1;
    }
    name[dir_end] = '\0';
    const char *parent_end = std::strrchr(name, '/');
    if (dir_end == 0 || parent_end == nullptr) {
      errno = is_filesystem_root(climb, level) ? ENOENT : EAGAIN;
      return -1;
    }
    dir_end = static_cast<std::size_t>(parent_end - name);
  }
}

// How often a resolution that moves made inconsistent is made again before
// it fails with EAGAIN: a user can keep moving her own directories, and a
// load must end.
constexpr int resolution_attempts = 4;

// NAME (SIZE bytes) receives the name of the directory DIR, told by the
// kernel or proved to lead to DIR, followed by "/"; GUESS is the name
// worked out for it, which the proof starts from.  False with errno set.
bool name_root(int dir, const char *guess, char *name, std::size_t size) noexcept {
  char worked_out[path_buffer_size];
  if (bounded_copy(worked_out, guess, sizeof worked_out) >= sizeof worked_out) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::size_t length = directory_name(dir, worked_out, name, size);
  if (length == 0) return false;
  if (name[length - 1] == '/') return true;  // "/"
  if (length + 1 >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  name[length++] = '/';
  name[length] = '\0';
  return true;
}

// Whether ERROR says that what the climb found is no longer there, as when
// the user moved it meanwhile.
bool moved_away(int error) noexcept {
  return error == ENOENT || error == EAGAIN;
}

}  // namespace

int open_volume_root(const char *start, char *root, std::size_t size, std::size_t *levels,
                     start_links links) noexcept {
  for (int attempt = 0; attempt < resolution_attempts; ++attempt) {
    const descriptor dir(open_and_name_start(start, root, size, links));
    if (dir.get() < 0) return -1;
    marker_climb climb(dir.get());
    if (find_marker_level(climb, dir.get(), root, size, levels) != 0) {
      if (errno == EAGAIN) continue;
      return -1;
    }
    descriptor found(climb.open(*levels, ".", directory_flags));
    struct stat marker {};
    if (found.get() >= 0 && fstatat(found.get(), volume_marker, &marker, 0) == 0 &&
        name_root(found.get(), root, root, size)) {
      return found.release();
    }
    if (!moved_away(errno)) return -1;
  }
  errno = EAGAIN;
  return -1;
}

namespace {

// The root's name from the name the kernel gives the open settings file
// FILE: that name less its last two components, when the one before the
// last is the marker (it is not when the marker is a link).  Whatever
// moved meanwhile, ROOT followed by the settings file's place names the
// file read.  False when the kernel tells no such name.
bool root_of_settings_file(int file, char *root, std::size_t size) noexcept {
#if VOLINFO_POSIX_ONLY
  static_cast<void>(file);
  static_cast<void>(root);
  static_cast<void>(size);
  return false;
#else
  char link[sizeof descriptor_names + 3 * sizeof(int)];
  std::snprintf(link, sizeof link, "%s%d", descriptor_names, file);
  const ssize_t got = readlink(link, root, size);
  if (got <= 0 || static_cast<std::size_t>(got) >= size || root[0] != '/') return false;
  root[got] = '\0';
  // The last component may carry the kernel's " (deleted)": the file was
  // replaced after it was opened, and what it was read from is the same.
  char *file_slash = std::strrchr(root, '/');
  *file_slash = '\0';
  char *marker_slash = std::strrchr(root, '/');
  if (marker_slash == nullptr || std::strcmp(marker_slash + 1, volume_marker) != 0) return false;
  marker_slash[1] = '\0';  // the root followed by "/"; "/" itself
  return true;
#endif
}

}  // namespace

int open_volume_settings(const char *start, const char *name, int flags, char *root,
                         std::size_t size) noexcept {
  {
    // The file opened by one name from the climb, and the root named by
    // the kernel after the fact: the one lookup it takes.
    const descriptor dir(open_and_name_start(start, root, size, start_links::follow));
    std::size_t levels = 0;
    marker_climb climb(dir.get());
    if (dir.get() < 0) {
      root[0] = '\0';
      return -1;
    }
    const bool marked = find_marker_level(climb, dir.get(), root, size, &levels) == 0;
    if (!marked && errno != EAGAIN) {
      root[0] = '\0';
      return -1;
    }
    descriptor file(marked ? climb.open(levels, name, flags) : -1);
    if (file.get() >= 0 && root_of_settings_file(file.get(), root, size)) return file.release();
  }
  // Otherwise (no name from the kernel, a file that would not open, moves
  // meanwhile) the root's own descriptor, named after the fact, and the
  // file opened from it.
  std::size_t levels = 0;
  const descriptor found(open_volume_root(start, root, size, &levels));
  if (found.get() < 0) {
    root[0] = '\0';
    return -1;
  }
  return open_tracked([&] { return openat(found.get(), name, flags); });
}

namespace {

// The name realpath works out from DIR_NAME, into NAME (SIZE bytes), when
// it leads to the directory DIR itself: realpath looks the name up again,
// and meanwhile a directory on the way may have been exchanged with a link.
// So the name is walked once more, following no link (a link-free name
// needs none), and must end at DIR's device and inode.  Its length, or 0.
std::size_t name_by_realpath(int dir, const char *dir_name, char *name, std::size_t size) noexcept {
  char resolved[PATH_MAX];
  if (realpath(dir_name, resolved) == nullptr) return 0;
  const descriptor walked(open_component_wise(resolved, directory_flags));
  struct stat held {
  }, named{};
  if (walked.get() < 0) return 0;
  if (fstat(dir, &held) != 0 || fstat(walked.get(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    errno = ENOENT;  // exchanged meanwhile: the name is not the directory's
    return 0;
  }
  const std::size_t length = std::strlen(resolved);
  if (length >= size) {
    errno = ENAMETOOLONG;
    return 0;
  }
  std::memcpy(name, resolved, length + 1);
  return length;
}

}  // namespace

// The kernel tells the name of an open directory under /proc/thread-self/fd;
// where that is not mounted, and in the POSIX build, realpath works it out
// from PATH.
std::size_t directory_name(int dir, const char *dir_name, char *name, std::size_t size) noexcept {
#if VOLINFO_POSIX_ONLY
  return name_by_realpath(dir, dir_name, name, size);
#else
  char link[sizeof descriptor_names + 3 * sizeof(int)];
  std::snprintf(link, sizeof link, "%s%d", descriptor_names, dir);
  const ssize_t got = readlink(link, name, size);
  if (got < 0) return errno == ENOENT ? name_by_realpath(dir, dir_name, name, size) : 0;
  const auto length = static_cast<std::size_t>(got);
  // A name that fills the buffer may have been cut; one that does not
  // begin with "/" lies outside the process's root.
  if (length >= size) {
    errno = ENAMETOOLONG;
    return 0;
  }
  if (length == 0 || name[0] != '/') {
    errno = ENOENT;
    return 0;
  }
  name[length] = '\0';
  // A removed directory has no name any more: the kernel shows the last
  // one with this suffix.  A directory may be named so, though; only one
  // without links is gone.
  if (ends_with(name, length, deleted_suffix)) {
    struct stat status {};
    if (fstat(dir, &status) != 0 || status.st_nlink == 0) {
      errno = ENOENT;
      return 0;
    }
  }
  return length;
#endif
}

int open_directory_without_links(const char *path, int flags) noexcept {
  const int opened = open_without_links(path, flags);
  if (opened >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return opened;
  return open_component_wise(path, flags);
}

char *find_volumeroot(char *path, std::size_t size) noexcept {
  char root[path_buffer_size];
  std::size_t levels = 0;
  const descriptor from(
      open_volume_root(path, root, size < sizeof root ? size : sizeof root, &levels));
  if (from.get() < 0) return nullptr;
  std::memcpy(path, root, std::strlen(root) + 1);
  return path;
}

char *make_path_absolute(char *path, std::size_t size) noexcept {
  char name[path_buffer_size];
  const descriptor dir(open_and_name_start(path, name, size < sizeof name ? size : sizeof name,
                                           start_links::follow));
  if (dir.get() < 0 || !searchable(dir.get())) return nullptr;
  std::memcpy(path, name, std::strlen(name) + 1);
  return path;
}

}  // namespace vinfo
