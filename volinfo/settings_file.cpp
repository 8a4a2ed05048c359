#include "settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "bounded_string.hpp"
#include "busy_wait.hpp"
#include "file_lock.hpp"
#include "fork_safety.hpp"
#include "posix_only.hpp"
#include "volinfo.h"

namespace vinfo {
namespace {

// How long a load waits for the shared lock; negative: as long as it takes.
std::atomic<int> lock_wait_milliseconds{-1};

}  // namespace

std::size_t line_piece_length(const char *text, std::size_t size,
                              std::size_t buffer_size) noexcept {
  const std::size_t limit = size < buffer_size - 1 ? size : buffer_size - 1;
  const void *line_feed = std::memchr(text, '\n', limit);
  if (line_feed == nullptr) return limit;
  return static_cast<std::size_t>(static_cast<const char *>(line_feed) - text) + 1;
}

bool append_settings_file_name(char *buffer, std::size_t size) noexcept {
  return bounded_append(buffer, settings_path, size) < size;
}

const int settings_file::open_flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

settings_file::~settings_file() {
  lock_.release();
  close_tracked(fd_);
}

bool settings_file::is_readable() noexcept {
  struct stat status {};
  if (fstat(fd_, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (status.st_size > bound_) {
    errno = EFBIG;
    return false;
  }
  return true;
}

bool settings_file::lock_shared() noexcept {
  const int bound = lock_wait_milliseconds.load(std::memory_order_relaxed);
  if (bound < 0) return lock_.take();
  return lock_within(bound);
}

// The host asked for a bound.  An open-file-description lock waits even for
// the record locks of its own process, so a host that holds one on this
// file, or takes one while the load waits, would have the load wait for it
// to the bound: each attempt asks after them.
bool settings_file::lock_within(int milliseconds) noexcept {
  const busy_wait_result result = wait_while_busy(
      static_cast<long long>(milliseconds) * 1000000LL,
      [this] {
        if (try_lock_shared()) return true;
        if ((errno == EAGAIN || errno == EACCES) && lock_.in_the_way_is_this_process()) {
          errno = EDEADLK;
        }
        return false;
      },
      [](long long) {});
  if (result == busy_wait_result::timed_out) errno = ETIMEDOUT;
  return result == busy_wait_result::done;
}

bool settings_file::try_lock_shared() noexcept {
  return lock_.try_take();
}

void settings_file::close_file() noexcept {
  close_tracked(fd_);
  fd_ = -1;
  lock_ = file_lock(-1, lock_kind::shared);  // gone with the file
}

void settings_file::unlock() noexcept {
  lock_.release();
}

// Like the C library's stream: one read per refill, an interrupted read
// counting as a failed one, and no further read once either was seen.
bool settings_file::refill() noexcept {
  if (at_end_ || error_ != 0) return false;
  if (cut_off()) {
    error_ = EBADF;  // a child's: the number may be one of its own files now
    return false;
  }
  // Never more than one byte past the bound: enough to tell that the file
  // is larger than it may be.
  const long long room = bound_ - read_total_;
  const std::size_t wanted = room < static_cast<long long>(sizeof buffer_)
                                 ? static_cast<std::size_t>(room) + 1
                                 : sizeof buffer_;
  const ssize_t got = read(fd_, buffer_, wanted);
  if (got <= 0) {
    if (got == 0) {
      at_end_ = true;
    } else {
      error_ = errno;
    }
    return false;
  }
  read_total_ += got;
  // A file that grows past the bound while it is read (its size said it
  // was within) is given up like one whose size said so at once.
  if (read_total_ > bound_) {
    error_ = EFBIG;
    return false;
  }
  next_ = 0;
  filled_ = static_cast<std::size_t>(got);
  return true;
}

std::size_t settings_file::read_line(char *buffer, std::size_t size) noexcept {
  // As with fgets, a read that fails part-way through a line loses the line.
  const int error_before = error_;
  const std::size_t limit = size - 1;
  std::size_t length = 0;
  while (length < limit) {
    if (next_ == filled_ && !refill()) break;
    const char *available = buffer_ + next_;
    const std::size_t take = line_piece_length(available, filled_ - next_, size - length);
    std::memcpy(buffer + length, available, take);
    next_ += take;
    length += take;
    if (available[take - 1] == '\n') break;
  }
  if (length == 0 || error_ != error_before) return 0;
  buffer[length] = '\0';
  return length;
}

}  // namespace vinfo

extern "C" void volinfo_set_lock_wait(int milliseconds) noexcept {
  vinfo::lock_wait_milliseconds.store(milliseconds < 0 ? -1 : milliseconds,
                                      std::memory_order_relaxed);
}
