#include "file_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "posix_only.hpp"

namespace vinfo {
namespace {

// A lock request, release or question over the whole file, however far it
// grows, from START on.
int whole_file_lock(int fd, int command, short type, off_t start = 0) noexcept {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = 0;
  return fcntl(fd, command, &range);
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

// How many of the locks in the way are asked after at most.
constexpr int locks_asked = 1024;

}  // namespace

bool file_lock::try_take() noexcept {
  unlock_command_ = take_lock(fd_, type_of(kind_), false);
  return unlock_command_ != 0;
}

bool file_lock::take() noexcept {
  unlock_command_ = take_lock(fd_, type_of(kind_), true);
  return unlock_command_ != 0;
}

void file_lock::release() noexcept {
  if (unlock_command_ == 0) return;
  whole_file_lock(fd_, unlock_command_, F_UNLCK);
  unlock_command_ = 0;
}

// The kernel tells one lock in the way at a time, the first from where it
// is asked, so the file is asked from after each until none is left: this
// process's own may lie behind another's.
bool file_lock::in_the_way_is_this_process() const noexcept {
#if VOLINFO_POSIX_ONLY
  return false;
#elif defined(F_OFD_GETLK)
  off_t from = 0;
  for (int asked = 0; asked < locks_asked; ++asked) {
    struct flock holder {};
    holder.l_type = type_of(kind_);
    holder.l_whence = SEEK_SET;
    holder.l_start = from;
    if (fcntl(fd_, F_OFD_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) return false;
    if (holder.l_pid == getpid()) return true;
    if (holder.l_len == 0) return false;  // it reaches to the end of the file
    from = holder.l_start + holder.l_len;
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
