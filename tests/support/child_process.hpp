// Running part of a test in a child process, which reports back in words.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace vinfo_test {

// Runs BODY in a forked child and returns the text it returned (by
// convention: what went wrong, empty when all went well).
std::string run_in_child(const std::function<std::string()> &body);

// Runs CHECK in a child process as an unprivileged user, where file
// permissions hold (root passes over them): as root, the child first
// becomes user and group 65534 (nobody).  Returns what CHECK returned, or
// "skip" when the child could not drop root.
std::string run_unprivileged(const std::function<std::string()> &check);

// A child process that runs STEP over and over until the object goes: the
// other party of a race.  As root it runs as user and group 65534 when
// UNPRIVILEGED, as a volume's owner would.
class repeating_child {
 public:
  repeating_child(const std::function<void()> &step, bool unprivileged);
  ~repeating_child();
  repeating_child(const repeating_child &) = delete;
  repeating_child &operator=(const repeating_child &) = delete;

 private:
  pid_t child_ = -1;
};

// The exit status of CHILD, or -1 when it was killed by a signal or had not
// ended within 10 seconds (it is killed then): a child that hangs fails
// its test instead of holding up the suite.
int exit_status_within_deadline(pid_t child);

// Makes the system call NUMBER fail with ERROR from now on, in this process
// and its children, as a container's seccomp profile does; false where no
// filter can be installed.
bool refuse_system_call(long number, int error);

// Everything the memory file FD holds from its start; FD is closed after.
std::string read_and_close(int fd);

}  // namespace vinfo_test
