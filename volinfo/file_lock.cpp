#include "file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix_only.hpp"

namespace vinfo {
namespace {

// A lock request, release or question over LENGTH bytes from START (0:
// however far the file grows).
int whole_part_lock(int fd, int command, short type, off_t start, off_t length) noexcept {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return fcntl(fd, command, &range);
}

// The same over the whole file, however far it grows.
int whole_file_lock(int fd, int command, short type) noexcept {
  return whole_part_lock(fd, command, type, 0, 0);
}

#if VOLINFO_POSIX_ONLY
constexpr int lock_wait = F_SETLKW;
constexpr int lock_try = F_SETLK;
#elif defined(F_OFD_SETLKW)
constexpr int lock_wait = F_OFD_SETLKW;
constexpr int lock_try = F_OFD_SETLK;
#else
constexpr int lock_wait = F_SETLKW;
constexpr int lock_try = F_SETLK;
#endif

short type_of(lock_kind kind) noexcept {
  return kind == lock_kind::shared ? F_RDLCK : F_WRLCK;
}

// Takes a lock of TYPE with WAIT, in its open-file-description form where
// the kernel has one; the command its release takes, or 0.
int take_lock(int fd, short type, bool wait) noexcept {
  const int command = wait ? lock_wait : lock_try;
  if (whole_file_lock(fd, command, type) == 0) return lock_try;
  // A kernel without open-file-description locks refuses the command.
  if (errno != EINVAL || command == F_SETLKW || command == F_SETLK) return 0;
  return whole_file_lock(fd, wait ? F_SETLKW : F_SETLK, type) == 0 ? F_SETLK : 0;
}

// How many questions about the locks in the way are asked at most.
constexpr int locks_asked = 1024;

}  // namespace

bool file_lock::try_take() noexcept {
  unlock_command_ = take_lock(fd_, type_of(kind_), false);
  return unlock_command_ != 0;
}

bool file_lock::take() noexcept {
#if !VOLINFO_POSIX_ONLY
#ifdef F_OFD_SETLKW
  // An open-file-description lock waits even for a record lock of its own
  // process, which may be taken while it waits: so the lock in the way is
  // waited for alone, and at each turn the whole is tried again and the
  // locks in the way asked after.
  for (;;) {
    if (try_take()) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (in_the_way_is_this_process()) {
      errno = EDEADLK;
      return false;
    }
    struct flock blocker {};
    blocker.l_type = type_of(kind_);
    blocker.l_whence = SEEK_SET;
    if (fcntl(fd_, F_OFD_GETLK, &blocker) != 0) break;  // no such locks: the long wait
    if (blocker.l_type == F_UNLCK) continue;            // gone meanwhile
    if (whole_part_lock(fd_, F_OFD_SETLKW, type_of(kind_), blocker.l_start, blocker.l_len) != 0) {
      return false;
    }
    if (try_take()) return true;
    const int error = errno;
    whole_part_lock(fd_, F_OFD_SETLK, F_UNLCK, blocker.l_start, blocker.l_len);
    errno = error;
    if (errno != EAGAIN && errno != EACCES) return false;
  }
#endif
#endif
  unlock_command_ = take_lock(fd_, type_of(kind_), true);
  return unlock_command_ != 0;
}

void file_lock::release() noexcept {
  if (unlock_command_ == 0) return;
  whole_file_lock(fd_, unlock_command_, F_UNLCK);
  unlock_command_ = 0;
}

// The kernel tells one lock in the way of a range at a time: the first in
// the order its owners first locked the file, not the lowest, so this
// process's own may lie below or above another's that it names.  So the
// parts of the range before and after each lock named are asked again,
// until none is left or the questions run out.
bool file_lock::in_the_way_is_this_process() const noexcept {
#if VOLINFO_POSIX_ONLY
  return false;
#elif defined(F_OFD_GETLK)
  struct range {
    off_t start;
    off_t length;  // 0: to the end of the file, however far it grows
  };
  constexpr int most_pending = 64;
  range pending[most_pending] = {{0, 0}};
  int count = 1;
  for (int asked = 0; asked < locks_asked && count > 0; ++asked) {
    const range part = pending[--count];
    struct flock found {};
    found.l_type = type_of(kind_);
    found.l_whence = SEEK_SET;
    found.l_start = part.start;
    found.l_len = part.length;
    if (fcntl(fd_, F_OFD_GETLK, &found) != 0) return false;
    if (found.l_type == F_UNLCK) continue;
    if (found.l_pid == getpid()) return true;
    if (found.l_start > part.start && count < most_pending) {
      pending[count++] = {part.start, found.l_start - part.start};
    }
    if (found.l_len == 0) continue;  // it reaches to the end of the file
    const off_t after = found.l_start + found.l_len;
    if (part.length == 0 && count < most_pending) {
      pending[count++] = {after, 0};
    } else if (after < part.start + part.length && count < most_pending) {
      pending[count++] = {after, part.start + part.length - after};
    }
  }
  return false;
#else
  return false;
#endif
}

pid_t file_lock::holder() const noexcept {
  struct flock probe {};
  probe.l_type = type_of(kind_);
  probe.l_whence = SEEK_SET;
  // The open-file form sees locks of either kind; the holder of a record
  // lock is named, that of an open-file lock is not.
#if VOLINFO_POSIX_ONLY
  if (fcntl(fd_, F_GETLK, &probe) != 0) return -1;
#elif defined(F_OFD_GETLK)
  if (fcntl(fd_, F_OFD_GETLK, &probe) != 0) {
    probe = {};
    probe.l_type = type_of(kind_);
    probe.l_whence = SEEK_SET;
    if (fcntl(fd_, F_GETLK, &probe) != 0) return -1;
  }
#else
  if (fcntl(fd_, F_GETLK, &probe) != 0) return -1;
#endif
  if (probe.l_type == F_UNLCK) return -1;
  return probe.l_pid > 0 ? probe.l_pid : 0;
}

}  // namespace vinfo
