#include "settings_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !VOLINFO_POSIX_ONLY
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "descriptor.hpp"
#include "fork_safety.hpp"
#include "limits.hpp"
#include "messages.hpp"
#include "posix_only.hpp"
#include "settings_file.hpp"
#include "volume_root.hpp"

namespace vinfo {
namespace {

// Opens the directory a marker link whose text is in TARGET leads to, as
// the kernel follows it (relative to ROOT, the directory that holds it),
// when LINK_OWNER may lead a root host there; -1 with errno set otherwise.
int follow_marker_link(int root, const char *target, uid_t link_owner,
                       refused_marker_link *refused) noexcept {
  descriptor led(open_tracked([&] { return openat(root, target, directory_flags); }));
  struct stat status {};
  if (led.get() < 0 || fstat(led.get(), &status) != 0) return -1;
  if (link_owner != 0 && link_owner != status.st_uid) {
    *refused = {true, link_owner, status.st_uid};
    errno = EACCES;
    return -1;
  }
  return led.release();
}

#if !VOLINFO_POSIX_ONLY

// The settings file opened in one call, where no link is on the way.
int open_without_links(int root, int flags) noexcept {
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return open_tracked([&] {
    return static_cast<int>(syscall(SYS_openat2, root, settings_path, &how, sizeof how));
  });
}

// The marker's directory: the marker itself, held (O_PATH, not followed)
// while its owner is told and its text read, so that what is followed is
// the very link that was judged.
int open_marker(int root, refused_marker_link *refused) noexcept {
  descriptor marker(
      open_tracked([&] { return openat(root, volume_marker, O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
  struct stat status {};
  if (marker.get() < 0 || fstat(marker.get(), &status) != 0) return -1;
  if (!S_ISLNK(status.st_mode)) return marker.release();  // a non-directory fails the open below
  char target[path_buffer_size];
  const ssize_t got = readlinkat(marker.get(), "", target, sizeof target);
  if (got < 0) return -1;
  if (static_cast<std::size_t>(got) >= sizeof target) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target[got] = '\0';
  marker.reset();  // its owner and text are known: one descriptor fewer
  return follow_marker_link(root, target, status.st_uid, refused);
}

#else

// POSIX cannot hold a link: its owner and text are taken by name, and the
// link is shown to be the same one (the same inode, changed at the same
// time) after it was followed.
int open_marker(int root, refused_marker_link *refused) noexcept {
  struct stat before {};
  if (fstatat(root, volume_marker, &before, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISLNK(before.st_mode)) {
    return open_tracked([&] { return openat(root, volume_marker, directory_flags | O_NOFOLLOW); });
  }
  char target[path_buffer_size];
  const ssize_t got = readlinkat(root, volume_marker, target, sizeof target);
  if (got < 0) return -1;
  if (static_cast<std::size_t>(got) >= sizeof target) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target[got] = '\0';
  descriptor led(follow_marker_link(root, target, before.st_uid, refused));
  struct stat after {};
  if (led.get() < 0 || fstatat(root, volume_marker, &after, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
      after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
      after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) {
    errno = EAGAIN;
    return -1;
  }
  return led.release();
}

#endif

}  // namespace

int open_settings_below(int root, int flags, refused_marker_link *refused) noexcept {
#if !VOLINFO_POSIX_ONLY
  const int opened = open_without_links(root, flags);
  // Only a link on the way (or no openat2) needs the long way.
  if (opened >= 0 ||
      (errno != ELOOP && errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL)) {
    return opened;
  }
#endif
  const descriptor dir(open_marker(root, refused));
  if (dir.get() < 0) return -1;
  return open_tracked([&] { return openat(dir.get(), settings_name, flags); });
}

settings_opening open_settings_for_load(int root, const char *root_name) noexcept {
  refused_marker_link link;
  const int fd = open_settings_below(root, settings_file::open_flags, &link);
  if (!link.refused) return {fd, false};
  char marker[path_buffer_size + sizeof volume_marker];
  std::snprintf(marker, sizeof marker, "%s%s", root_name, volume_marker);
  char owners[96];
  std::snprintf(
      owners, sizeof owners, "%lu) is neither root nor the owner of where it leads (uid %lu)",
      static_cast<unsigned long>(link.link_owner), static_cast<unsigned long>(link.target_owner));
  log_message({fixed("error opening volinfo ("), outside(marker),
               fixed("): not following a symbolic link whose owner (uid "), fixed(owners)});
  errno = EACCES;
  return {-1, true};
}

}  // namespace vinfo
