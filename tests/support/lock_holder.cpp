#include "lock_holder.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace vinfo_test {

lock_holder::lock_holder(const std::string &file, short type, off_t start, off_t length) {
  int ready[2], go[2];
  // Close-on-exec: a program a test runs meanwhile must not keep the child
  // waiting by holding the end it waits on.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    close(ready[0]);
    close(go[1]);
    const int fd = open(file.c_str(), O_RDWR);
    // The ends of other holders' pipes, inherited, would keep those
    // waiting for the end of a pipe this child holds open.
    for (int other = 3; other < 1024; ++other) {
      if (other != fd && other != ready[1] && other != go[0]) close(other);
    }
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    const char status = fd >= 0 && fcntl(fd, F_SETLKW, &range) == 0 ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1) _exit(1);
    char ignored;
    while (read(go[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  go_ = go[1];
  char status = 'n';
  const bool told = read(ready[0], &status, 1) == 1;
  close(ready[0]);
  if (!told || status != 'y') {
    release();
    throw std::runtime_error("the child could not lock " + file);
  }
}

lock_holder::~lock_holder() {
  release();
}

void lock_holder::release() {
  if (child_ < 0) return;
  close(go_);
  waitpid(child_, nullptr, 0);
  child_ = -1;
}

bool wait_until_in_syscall(pid_t tid, long number, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  const std::string status = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(status);
    long current = -1;
    if (in >> current && current == number) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace vinfo_test
