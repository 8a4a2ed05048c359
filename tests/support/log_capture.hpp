// The module's messages taken through its log hook while the capture is
// alive, as a host takes them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vinfo_test {

class log_capture {
 public:
  // ON_MESSAGE, when given, runs inside the hook after each message is kept.
  explicit log_capture(std::function<void(const std::string &)> on_message = {});
  ~log_capture();
  log_capture(const log_capture &) = delete;
  log_capture &operator=(const log_capture &) = delete;

  std::vector<std::string> messages() const;

 private:
  static void receive(void *context, const char *message);

  std::function<void(const std::string &)> on_message_;
  mutable std::mutex lock_;
  std::vector<std::string> messages_;
};

}  // namespace vinfo_test
