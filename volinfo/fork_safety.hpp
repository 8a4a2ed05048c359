// The descriptors of loads in flight, kept out of forked children.
//
// A file server forks a child per client, and its other threads may be
// loading at that moment.  A child gets a copy of every descriptor, and a
// copy of the settings file's shares its open file description: the
// load's shared lock would then last as long as the child does, shutting
// writers out until the client goes.  So each load enters the descriptors
// it opens in a list, and a fork handler closes them in the child.  A fork
// waits for opens and closes in flight, so that no descriptor is ever
// copied between its open and its entry, or closed in the child after the
// parent closed it and reused its number.
#pragma once

#include "for_tool.hpp"

namespace vinfo {

// The descriptors one load holds.  A load creates one on its stack before
// it opens anything; while it lives, every descriptor that the calling
// thread opens with open_tracked is entered in it.
class load_descriptors {
 public:
  load_descriptors() noexcept;
  ~load_descriptors();
  load_descriptors(const load_descriptors &) = delete;
  load_descriptors &operator=(const load_descriptors &) = delete;

  // More than a load ever holds at once: the start, a directory on the
  // way to it or up from it, and the settings file.
  static constexpr int capacity = 16;

 private:
  friend struct descriptor_registry;
  int fds_[capacity];
  load_descriptors *previous_ = nullptr;  // in the list of loads in flight
  load_descriptors *next_ = nullptr;
  load_descriptors *outer_;  // this thread's load that was running when this one began
  int thread_;               // the kernel's id of the thread that runs it
  // Its thread's descriptor table may not be the forking thread's: its
  // numbers may mean other files in a child.  Set while a fork is coming.
  bool elsewhere_ = false;
  // In a child forked from its log function, its numbers could not all be
  // kept from the child's own files: it reads and closes none of them.
  bool cut_off_ = false;
};

namespace detail {
// Marks the start and the end of an open or a close that no fork may cut
// in two; FD is entered in, or removed from, the thread's load.
void begin_descriptor_change() noexcept;
int enter_opened(int fd) noexcept;
void end_descriptor_change() noexcept;
bool in_load() noexcept;
}  // namespace detail

// Runs OPEN, which returns a new descriptor or -1 with errno set, and
// enters the descriptor in the calling thread's load, if it runs one.
template <class Open>
int open_tracked(Open &&open) noexcept {
  if (!detail::in_load()) return open();
  detail::begin_descriptor_change();
  const int fd = detail::enter_opened(open());
  detail::end_descriptor_change();
  return fd;
}

// Closes FD and removes it from the calling thread's load, if it holds it;
// in a load cut off by a fork (see load_descriptors), a number it no
// longer holds is left alone.  errno is kept.
VOLINFO_FOR_TOOL void close_tracked(int fd) noexcept;

// Whether the calling thread's load, or one it runs in, was cut off from
// its descriptors in a child forked from its log function: it must read
// none of them.
bool cut_off() noexcept;

}  // namespace vinfo
