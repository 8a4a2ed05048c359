// Waiting, within a deadline, for a lock that another process holds: the
// lock is tried again after growing pauses, without a timer, a thread or a
// signal, which would be process-wide state.  The loader's bounded wait
// and the tool's waits for its read and write locks are this one loop.
#pragma once

#include <time.h>

#include <cerrno>

namespace vinfo {

enum class busy_wait_result { done, timed_out, failed };

// Calls ATTEMPT() until it returns true (done), fails with an errno other
// than EAGAIN or EACCES, the errors of a lock in the way (failed), or
// TIMEOUT_NS nanoseconds have passed (timed_out).  Before each pause,
// WAITED(ns) is told how long the wait has lasted.  A signal that
// interrupts a pause does not end the wait: a host that handles signals
// (SIGCHLD, as every forking server does) with SA_RESTART waits without a
// bound through them, and a bound is no reason to stop before it.
template <typename Attempt, typename Waited>
busy_wait_result wait_while_busy(long long timeout_ns, Attempt &&attempt, Waited &&waited) {
  constexpr long long first_pause_ns = 1000000;
  constexpr long long longest_pause_ns = 50000000;
  const auto now_ns = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  };
  const long long start = now_ns();
  long long pause_ns = first_pause_ns;
  for (;;) {
    if (attempt()) return busy_wait_result::done;
    if (errno != EAGAIN && errno != EACCES) return busy_wait_result::failed;
    const long long elapsed = now_ns() - start;
    const long long left = timeout_ns - elapsed;
    if (left <= 0) return busy_wait_result::timed_out;
    waited(elapsed);
    const long long pause = pause_ns < left ? pause_ns : left;
    const timespec interval{static_cast<time_t>(pause / 1000000000LL),
                            static_cast<long>(pause % 1000000000LL)};
    if (nanosleep(&interval, nullptr) != 0 && errno != EINTR) return busy_wait_result::failed;
    if (pause_ns < longest_pause_ns) pause_ns *= 2;
  }
}

}  // namespace vinfo
