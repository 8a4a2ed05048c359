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

// The calling thread's descriptors by number: a host's thread may have a
// table of its own, where /proc/self would show the process's.
constexpr char descriptor_names[] = "/proc/thread-self/fd/";
constexpr std::size_t marker_length = sizeof volume_marker - 1;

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

// The error of a name that does not lead to the directory DIR: ENOENT
// when DIR was removed, so that it has no name any more, else EXDEV: no
// name from the process's root leads to it (it lies outside a chroot or
// on a detached mount), or a move on the way exchanged it meanwhile.
int unnamed_error(int dir) noexcept {
  struct stat status {};
  return fstat(dir, &status) == 0 && status.st_nlink == 0 ? ENOENT : EXDEV;
}

// Whether NAME, looked up again from the process's root without following
// any link, leads to the directory DIR itself; false with errno set (as
// unnamed_error when the name leads elsewhere or nowhere, else as the
// lookup failed: EACCES where the process may not search its way, EMFILE
// with no descriptor free).
// Whatever a name was taken from (the kernel's name of a descriptor is
// where the directory is now, outside a chroot or on a detached mount as
// well), only this proves it.
bool leads_to(const char *name, int dir) noexcept {
  const descriptor named(open_directory_without_links(name, directory_flags));
  struct stat held {
  }, found{};
  if (named.get() < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return false;
  if (named.get() >= 0 && fstat(named.get(), &found) == 0 && fstat(dir, &held) == 0 &&
      found.st_dev == held.st_dev && found.st_ino == held.st_ino) {
    return true;
  }
  errno = unnamed_error(dir);
  return false;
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
  // With OWNER (the start's), the start is closed once the first base is
  // taken, so that the climb holds two descriptors at most.
  explicit marker_climb(int start, descriptor *owner = nullptr) noexcept
      : start_(start), owner_(owner) {}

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
      if (owner_ != nullptr) owner_->reset();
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
  descriptor *const owner_;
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
      // No descriptor or memory to look with says nothing of the marker.
      if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return -1;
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

// NAME (SIZE bytes) receives the name of the directory DIR followed by "/":
// GUESS, the name worked out for it, when that leads to DIR, else the name
// the kernel tells, proved likewise.  False with errno set (EXDEV when no
// name from the process's root leads to DIR).
bool name_root(int dir, const char *guess, char *name, std::size_t size) noexcept {
  char worked_out[path_buffer_size];
  if (bounded_copy(worked_out, guess, sizeof worked_out) >= sizeof worked_out) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::size_t length = std::strlen(worked_out);
  if (length > 1) worked_out[--length] = '\0';  // its "/"
  if (length < size && leads_to(worked_out, dir)) {
    std::memcpy(name, worked_out, length + 1);
  } else {
    length = directory_name(dir, worked_out, name, size);
    if (length == 0) return false;
  }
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
// the user moved it meanwhile: a root whose names lead elsewhere (EXDEV)
// after its start was named has moved too, since the climb from a start
// that has a name only passes directories that have one.
bool moved_away(int error) noexcept {
  return error == ENOENT || error == EAGAIN || error == EXDEV;
}

// Shows VISITOR the directories the climb from START passed through below
// the root FOUND, LEVELS above it, from the start's up, with the names
// worked out from START_NAME (the start's).  False with errno EAGAIN when
// the directory LEVELS above the start is no longer FOUND: a move changed
// the way up since it was climbed.
bool show_way_up(int start, const char *start_name, std::size_t levels, int found,
                 const climb_visitor &visitor) noexcept {
  char name[path_buffer_size];
  if (bounded_copy(name, start_name, sizeof name) >= sizeof name) {
    errno = ENAMETOOLONG;
    return false;
  }
  marker_climb climb(start);
  struct stat top {
  }, held{};
  for (std::size_t level = 0; level < levels; ++level) {
    struct stat status {};
    if (climb.status(level, ".", &status) != 0) return false;
    visitor.visit(status, level, name, visitor.context);
    char *slash = std::strrchr(name, '/');
    if (slash == nullptr) break;
    slash[slash == name ? 1 : 0] = '\0';
  }
  if (climb.status(levels, ".", &top) != 0 || fstat(found, &held) != 0) return false;
  if (top.st_dev == held.st_dev && top.st_ino == held.st_ino) return true;
  errno = EAGAIN;
  return false;
}

}  // namespace

bool holds_marker(int root) noexcept {
  struct stat marker {};
  return fstatat(root, volume_marker, &marker, 0) == 0;
}

int open_volume_root(const char *start, char *root, std::size_t size, std::size_t *levels,
                     start_links links, const climb_visitor *visitor, marker_check check) noexcept {
  for (int attempt = 0; attempt < resolution_attempts; ++attempt) {
    descriptor found;
    bool shown = true;
    {
      descriptor dir(open_and_name_start(start, root, size, links));
      if (dir.get() < 0) return -1;
      char start_name[path_buffer_size];
      if (visitor != nullptr) bounded_copy(start_name, root, sizeof start_name);
      // The way up is shown from the start, which is then kept.
      marker_climb climb(dir.get(), visitor == nullptr ? &dir : nullptr);
      if (find_marker_level(climb, dir.get(), root, size, levels) != 0) {
        if (errno == EAGAIN) continue;
        return -1;
      }
      found.reset(climb.open(*levels, ".", directory_flags));
      shown = found.get() < 0 || visitor == nullptr ||
              show_way_up(dir.get(), start_name, *levels, found.get(), *visitor);
    }
    // The start and the climb's base are gone: the root is named with one
    // descriptor besides its own, so that a load needs two at most.
    if (found.get() >= 0 && shown &&
        (check == marker_check::by_caller || holds_marker(found.get())) &&
        name_root(found.get(), root, root, size)) {
      return found.release();
    }
    if (!moved_away(errno)) return -1;
  }
  errno = EAGAIN;
  return -1;
}

namespace {

// The name realpath works out from DIR_NAME, into NAME (SIZE bytes), when
// it leads to the directory DIR itself: realpath looks the name up again,
// and meanwhile a directory on the way may have been exchanged with a link.
// Its length, or 0.
std::size_t name_by_realpath(int dir, const char *dir_name, char *name, std::size_t size) noexcept {
  char resolved[PATH_MAX];
  if (realpath(dir_name, resolved) == nullptr) {
    if (errno != EACCES) errno = unnamed_error(dir);
    return 0;
  }
  if (!leads_to(resolved, dir)) return 0;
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
  // A name that fills the buffer may have been cut.
  if (length >= size) {
    errno = ENAMETOOLONG;
    return 0;
  }
  name[length] = '\0';
  // A removed directory keeps its last name, with " (deleted)" behind it.
  if (!leads_to(name, dir)) return 0;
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
