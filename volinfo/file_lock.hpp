// A lock on the whole of an open settings file, however far it grows:
// shared for a load, exclusive for a writer.  It is taken on the open file
// (an open-file-description lock) where the kernel has such locks, else on
// the process (a record lock); the two kinds conflict with each other, so
// readers and writers that use either keep each other out.  The loader's
// read lock, the tool's write lock and the question who holds a lock in
// the way are all this one object.
#pragma once

#include <sys/types.h>

#include "for_tool.hpp"

namespace vinfo {

enum class lock_kind { shared, exclusive };

class VOLINFO_FOR_TOOL file_lock {
 public:
  // A lock of KIND on FD, not yet taken.  The lock goes with the file's
  // last close; release() lets it go sooner.
  file_lock(int fd, lock_kind kind) noexcept : fd_(fd), kind_(kind) {}

  // Takes the lock without waiting: false, with errno EAGAIN or EACCES,
  // while another's lock is in its way.
  bool try_take() noexcept;

  // Takes the lock, waiting as long as another's lock is in its way (a
  // signal whose handler was installed without SA_RESTART ends the wait
  // with EINTR).  An open-file-description lock would wait for ever for a
  // record lock of this very process, so the wait goes by turns, each for
  // the lock the kernel names in the way alone, and fails with EDEADLK
  // once such a record lock is in the way, however it lies among the
  // others and whenever it was taken.
  bool take() noexcept;

  // Releases the lock, when held.
  void release() noexcept;

  bool held() const noexcept { return unlock_command_ != 0; }

  // Whether a lock in the way is a record lock of this very process, which
  // an open-file-description lock would wait for for ever.  Locks are asked
  // after one at a time from the start of the file, up to 1024 of them:
  // whoever may open the file may hold any number.
  bool in_the_way_is_this_process() const noexcept;

  // Who holds a lock in the way: its process (a record lock's), 0 when the
  // kernel does not say (an open-file-description lock belongs to no
  // process), -1 when none is in the way or the kernel cannot be asked.
  pid_t holder() const noexcept;

 private:
  int fd_;
  lock_kind kind_;
  int unlock_command_ = 0;  // how the lock held is released; 0: none held
};

}  // namespace vinfo
