// A second process that holds a POSIX record lock on a file until told to
// let go.
#pragma once

#include <sys/types.h>

#include <string>

namespace vinfo_test {

class lock_holder {
 public:
  // Returns once the child holds a lock of TYPE (F_RDLCK or F_WRLCK) on
  // LENGTH bytes of FILE from START (0: the whole of it).
  lock_holder(const std::string &file, short type, off_t start = 0, off_t length = 0);
  ~lock_holder();
  lock_holder(const lock_holder &) = delete;
  lock_holder &operator=(const lock_holder &) = delete;

  // Makes the child release the lock and end; waits for it.
  void release();

  // The process that holds the lock.
  pid_t pid() const { return child_; }

 private:
  pid_t child_ = -1;
  int go_ = -1;  // closing it tells the child to let go
};

// Waits up to TIMEOUT_SECONDS until thread TID of this process is blocked
// in the system call NUMBER; false if it never was.
bool wait_until_in_syscall(pid_t tid, long number, int timeout_seconds = 10);

}  // namespace vinfo_test
