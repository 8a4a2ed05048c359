// Everything written to file descriptor 2 while the capture is alive.
#pragma once

#include <string>

namespace vinfo_test {

class stderr_capture {
 public:
  stderr_capture();
  ~stderr_capture();
  stderr_capture(const stderr_capture &) = delete;
  stderr_capture &operator=(const stderr_capture &) = delete;

  // Ends the capture and returns what was written.
  std::string finish();

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace vinfo_test
