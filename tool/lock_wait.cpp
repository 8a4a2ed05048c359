/*
 * Runs a second thread beside one that may be blocked on a file lock. After a second the watcher
 * names the process holding the lock, and past the limit it signals the blocked thread until its
 * wait fails. The mutex guards done_ and gave_up_, and the destructor ends the watch by setting
 * done_, waking the watcher and joining it.
 */
#include "lock_wait.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "settings_file.hpp"
#include "escaped_text.hpp"

namespace volinfo_tool {
namespace {

constexpr int interrupt_signal = SIGUSR1;

// Does nothing, but must be installed: the default action of SIGUSR1 would end the process.
extern "C" void interrupt_wait(int) {}

// The process that holds a lock on FILE which a shared lock would wait
// for, or 0.
pid_t lock_holder(const std::string &file) {
  const int fd = open(file.c_str(), vinfo::settings_file::open_flags);
  if (fd < 0) return 0;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool asked = fcntl(fd, F_GETLK, &probe) == 0;
  close(fd);
  // F_GETLK sets the type to F_UNLCK when nothing stands in the way.
  return asked && probe.l_type != F_UNLCK ? probe.l_pid : 0;
}

}  // namespace

bool parse_wait_limit(const char *text, wait_limit &limit) {
  char *end = nullptr;
  const double seconds = std::strtod(text, &end);
  // Written as !(seconds >= 0) so that NaN is refused as well. The upper bound also keeps the
  // conversion to clock ticks in watch() from overflowing.
  if (end == text || *end != '\0' || !(seconds >= 0) || seconds > 1e9) return false;
  limit.limited = true;
  limit.seconds = seconds;
  return true;
}

lock_wait_watch::lock_wait_watch(std::function<std::string()> file_name, wait_limit limit)
    : file_name_(std::move(file_name)), limit_(limit), worker_(pthread_self()) {
  // Without SA_RESTART, the signal makes the waiting fcntl fail with EINTR.
  struct sigaction action {};
  action.sa_handler = interrupt_wait;
  sigemptyset(&action.sa_mask);
  sigaction(interrupt_signal, &action, nullptr);
  // Started last, when the handler is in place and the members are set.
  watcher_ = std::thread([this] { watch(); });
}

lock_wait_watch::~lock_wait_watch() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  done_changed_.notify_all();
  watcher_.join();
}

bool lock_wait_watch::gave_up() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return gave_up_;
}

void lock_wait_watch::watch() {
  using std::chrono::duration;
  const auto start = std::chrono::steady_clock::now();
  const auto notice_at = start + std::chrono::seconds(1);
  const auto give_up_at = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      duration<double>(limit_.limited ? limit_.seconds : 0));
  std::unique_lock<std::mutex> hold(lock_);
  bool noticed = false;
  while (!done_) {
    const auto now = std::chrono::steady_clock::now();
    if (limit_.limited && now >= give_up_at) {
      gave_up_ = true;
      // Repeated until the work ends: a signal that comes before the wait
      // begins would be lost.
      pthread_kill(worker_, interrupt_signal);
      done_changed_.wait_for(hold, std::chrono::milliseconds(20));
      continue;
    }
    if (!noticed && now >= notice_at) {
      noticed = true;
      const std::string file = file_name_();
      const pid_t holder = file.empty() ? 0 : lock_holder(file);
      if (holder != 0) {
        std::fprintf(stderr, "volinfo: waiting for the lock on %s, held by process %d\n",
                     escaped(file).c_str(), static_cast<int>(holder));
      }
    }
    // A limit of 0.5 wakes at 0.5 and gives up before any notice; a limit of 5 wakes at 1 and then
    // at 5.
    const auto next =
        noticed ? give_up_at : (limit_.limited && give_up_at < notice_at ? give_up_at : notice_at);
    // Nothing is left to say or to interrupt, so only the destructor ends this wait.
    if (noticed && !limit_.limited) {
      done_changed_.wait(hold);
    } else {
      done_changed_.wait_until(hold, next);
    }
  }
}

}  // namespace volinfo_tool
