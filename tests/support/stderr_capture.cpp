#include "stderr_capture.hpp"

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
  if (saved_ < 0) return {};
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;

  std::string written;
  char chunk[4096];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(file_, chunk, sizeof chunk, offset);
    if (got <= 0) break;
    written.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  close(file_);
  file_ = -1;
  return written;
}

}  // namespace vinfo_test
