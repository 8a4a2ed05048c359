// Watching a load that waits for the settings file's lock: after a second
// the tool says which process holds it, and with a time limit it gives up.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace volinfo_tool {

// How long to wait for a lock: for ever (the default), or SECONDS.
struct wait_limit {
  bool limited = false;
  double seconds = 0;
};

// Parses the value of --wait; false when it is no number of seconds >= 0.
bool parse_wait_limit(const char *text, wait_limit &limit);

// While alive, watches the calling thread, which is about to load or lint
// the settings file that FILE_NAME names (asked only when there is
// something to say).  A second in, if the work is not done, it writes
// "volinfo: waiting for the lock on FILE, held by process PID" on standard
// error; at the limit it interrupts the thread's wait (a signal without
// SA_RESTART, so the wait fails), and gave_up() says so.
class lock_wait_watch {
 public:
  lock_wait_watch(std::function<std::string()> file_name, wait_limit limit);
  ~lock_wait_watch();
  lock_wait_watch(const lock_wait_watch &) = delete;
  lock_wait_watch &operator=(const lock_wait_watch &) = delete;

  bool gave_up() const;

 private:
  void watch();

  const std::function<std::string()> file_name_;
  const wait_limit limit_;
  const pthread_t worker_;
  mutable std::mutex lock_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool gave_up_ = false;
  std::thread watcher_;
};

}  // namespace volinfo_tool
