#include "settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bounded_string.hpp"

namespace vinfo {
namespace {

// A lock request or release over the whole file, however far it grows.
int whole_file_lock(int fd, int command, short type) noexcept {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return fcntl(fd, command, &range);
}

}  // namespace

bool append_settings_file_name(char *buffer, std::size_t size) noexcept {
  return bounded_append(buffer, settings_path, size) < size;
}

const int settings_file::open_flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

settings_file::~settings_file() {
  unlock();
  if (fd_ >= 0) close(fd_);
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
  locked_ = whole_file_lock(fd_, F_SETLKW, F_RDLCK) == 0;
  return locked_;
}

void settings_file::unlock() noexcept {
  if (!locked_) return;
  whole_file_lock(fd_, F_SETLK, F_UNLCK);
  locked_ = false;
}

// Like the C library's stream: one read per refill, an interrupted read
// counting as a failed one, and no further read once either was seen.
bool settings_file::refill() noexcept {
  if (at_end_ || error_ != 0) return false;
  const ssize_t got = read(fd_, buffer_, sizeof buffer_);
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
    std::size_t take = filled_ - next_;
    if (take > limit - length) take = limit - length;
    const void *line_feed = std::memchr(available, '\n', take);
    if (line_feed != nullptr) {
      take = static_cast<std::size_t>(static_cast<const char *>(line_feed) - available) + 1;
    }
    std::memcpy(buffer + length, available, take);
    next_ += take;
    length += take;
    if (line_feed != nullptr) break;
  }
  if (length == 0 || error_ != error_before) return 0;
  buffer[length] = '\0';
  return length;
}

}  // namespace vinfo
