// A file descriptor that is closed when it goes (and, opened by a load,
// leaves the load's list then).
#pragma once

#include "fork_safety.hpp"

namespace vinfo {

class descriptor {
 public:
  explicit descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~descriptor() { reset(); }
  descriptor(const descriptor &) = delete;
  descriptor &operator=(const descriptor &) = delete;
  descriptor(descriptor &&other) noexcept : fd_(other.release()) {}
  descriptor &operator=(descriptor &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const noexcept { return fd_; }

  // Closes the descriptor held, if any, and holds FD instead.
  void reset(int fd = -1) noexcept {
    close_tracked(fd_);
    fd_ = fd;
  }

  // Hands the descriptor over without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace vinfo
