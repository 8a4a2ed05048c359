// Waiting for a settings file's lock, within a deadline.  The tool tries
// the lock without waiting; while another process holds a lock in the
// way, it tries again after growing pauses until the deadline passes.
// After a second it says who holds the lock.  No thread and no signal is
// involved, and a lock that a user holds for ever costs the tool only the
// deadline.
#pragma once

#include <string>

#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {

// How long a command waits for a lock unless --wait says otherwise.
inline constexpr double default_wait_seconds = 5;

struct wait_limit {
  double seconds = default_wait_seconds;
};

// Parses the value of --wait; false when it is no number of seconds from
// 0 to a million.
bool parse_wait_limit(const char *text, wait_limit &limit);

enum class lock_outcome { taken, gave_up, failed };

// Tries LOCK until it is taken or LIMIT has passed; FILE names the file in
// the notice.  After failed, errno says why.
lock_outcome wait_for_lock(vinfo::file_lock &lock, const std::string &file,
                           const wait_limit &limit);

// Who holds a lock in LOCK's way: "process 1234", or "another program"
// when the kernel does not say (the holder locks its open file, not its
// process); empty when nothing is in the way.
std::string lock_holder(const vinfo::file_lock &lock);

// Says that the wait of LIMIT for the lock on FILE was given up, and who
// held it (HOLDER, from lock_holder).
void report_lock_given_up(const std::string &file, const wait_limit &limit,
                          const std::string &holder);

// A shared lock on a settings file, taken as the loader takes it but
// within a deadline: what a load or a lint of the tool hands the module's
// reader (taker()), and then how it went.
class bounded_shared_lock {
 public:
  bounded_shared_lock(std::string file, wait_limit limit) : file_(std::move(file)), limit_(limit) {}

  vinfo::lock_taker taker() { return {take, this}; }

  lock_outcome outcome = lock_outcome::failed;
  std::string holder;  // who held the lock, when the wait was given up

 private:
  static bool take(vinfo::settings_file &file, void *context) noexcept;

  const std::string file_;
  const wait_limit limit_;
};

// "1 second", "2.5 seconds".
std::string seconds_text(double seconds);

}  // namespace volinfo_tool
