// Puts each message the module writes to standard error on a line of its
// own.  The module writes every message as one write without a line end, so
// on a terminal they would run into each other and into the tool's output.
#pragma once

#include <thread>

namespace volinfo_tool {

// While alive, standard error is a message socket; a thread copies each
// message to the real standard error, its control characters escaped (the
// messages quote the settings file), and ends it with a line feed.  If the
// socket cannot be set up, messages pass through unchanged.
class stderr_relay {
 public:
  stderr_relay() noexcept;
  ~stderr_relay();
  stderr_relay(const stderr_relay &) = delete;
  stderr_relay &operator=(const stderr_relay &) = delete;

 private:
  int real_stderr_ = -1;
  std::thread copier_;
};

}  // namespace volinfo_tool
