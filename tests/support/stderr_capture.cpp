/*
 * Points descriptor 2 at a memory file, then back again.
 */
#include "stderr_capture.hpp"

#include "child_process.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vinfo_test {

stderr_capture::stderr_capture() {
  std::fflush(stderr);
  file_ = memfd_create("stderr-capture", MFD_CLOEXEC);
  saved_ = dup(STDERR_FILENO);
  if (file_ < 0 || saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
    throw std::runtime_error("cannot capture standard error");
  }
}

stderr_capture::~stderr_capture() {
  finish();
}

std::string stderr_capture::finish() {
  // saved_ also marks a capture in progress, so the destructor does nothing after an explicit
  // finish().
  if (saved_ < 0) return {};
  // Buffered text must reach the memory file before descriptor 2 is switched back.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;

  return read_and_close(file_);
}

}  // namespace vinfo_test
