/*
 * Registers the object as the hook's context, which is how the static receive finds its capture;
 * the destructor clears the hook.
 */
#include "log_capture.hpp"

#include "volinfo.h"

namespace vinfo_test {

log_capture::log_capture(std::function<void(const std::string &)> on_message)
    : on_message_(std::move(on_message)) {
  volinfo_set_log(&log_capture::receive, this);
}

log_capture::~log_capture() {
  volinfo_set_log(nullptr, nullptr);
}

std::vector<std::string> log_capture::messages() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

void log_capture::receive(void *context, const char *message) {
  auto *capture = static_cast<log_capture *>(context);
  {
    const std::lock_guard<std::mutex> hold(capture->lock_);
    capture->messages_.emplace_back(message);
  }
  // Runs after the lock is released, so on_message_ can call messages() without deadlocking.
  if (capture->on_message_) capture->on_message_(message);
}

}  // namespace vinfo_test
