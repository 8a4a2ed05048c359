/*
 * Takes a settings file's lock within a time limit and words what happened meanwhile.
 * wait_for_lock turns the limit into nanoseconds and leaves the retrying to
 * vinfo::wait_while_busy, handing it one function that tries and one that gives notice.
 * bounded_shared_lock::take runs the same wait behind a plain function pointer, and leaves the
 * outcome and the holder in the object to be read afterwards.
 */
#include "common/lock_wait.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"

namespace volinfo_tool {
namespace {

// After a second of waiting, the wait is said, with who holds the lock.
constexpr long long notice_after_ns = 1000000000LL;

}  // namespace

bool parse_wait_limit(const char *text, wait_limit &limit) {
  char *end = nullptr;
  const double seconds = std::strtod(text, &end);
  // Nothing converted leaves end at text, and "5s" leaves it at the s. Written as !(seconds >= 0),
  // the test also refuses NaN, which seconds < 0 would let through. The ceiling keeps the later
  // product at 1e15 nanoseconds, well within a long long.
  if (end == text || *end != '\0' || !(seconds >= 0) || seconds > 1e6) return false;
  limit.seconds = seconds;
  return true;
}

std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%g second%s", seconds, seconds == 1 ? "" : "s");
  return text;
}

std::string lock_holder(const vinfo::file_lock &lock) {
  const pid_t holder = lock.holder();
  if (holder < 0) return {};
  if (holder > 0) return "process " + std::to_string(holder);
  return "another program";
}

lock_outcome wait_for_lock(vinfo::file_lock &lock, const std::string &file,
                           const wait_limit &limit) {
  bool noticed = false;
  const auto notice = [&](long long waited_ns) {
    if (noticed || waited_ns < notice_after_ns) return;
    noticed = true;
    const std::string holder = lock_holder(lock);
    tool_progress("waiting up to %s for the lock on %s%s\n", seconds_text(limit.seconds).c_str(),
                  escaped(file).c_str(), holder.empty() ? "" : (", held by " + holder).c_str());
  };
  switch (vinfo::wait_while_busy(
      static_cast<long long>(limit.seconds * 1e9), [&lock] { return lock.try_take(); }, notice)) {
    case vinfo::busy_wait_result::done: return lock_outcome::taken;
    case vinfo::busy_wait_result::timed_out: return lock_outcome::gave_up;
    case vinfo::busy_wait_result::failed: break;
  }
  return lock_outcome::failed;
}

bool bounded_shared_lock::take(vinfo::settings_file &file, void *context) noexcept {
  auto &lock = *static_cast<bounded_shared_lock *>(context);
  lock.outcome = wait_for_lock(file.lock(), lock.file_, lock.limit_);
  // The holder is asked for after the last try, so a lock released in between gives an empty name,
  // and report_lock_given_up then drops its "held by" clause.
  if (lock.outcome == lock_outcome::gave_up) lock.holder = lock_holder(file.lock());
  return lock.outcome == lock_outcome::taken;
}

void report_lock_given_up(const std::string &file, const wait_limit &limit,
                          const std::string &holder) {
  tool_error("gave up waiting %s for the lock on %s%s\n", seconds_text(limit.seconds).c_str(),
             escaped(file).c_str(), holder.empty() ? "" : (", held by " + holder).c_str());
}

}  // namespace volinfo_tool
