// The shipped timer's run is bounded as a whole, below the timer's period:
// the check's own --timeout ends it with metrics that say what was left,
// systemd's TimeoutStartSec only after that, and each locked volume waits a
// short time, so that a user who holds many locks cannot make the run
// overrun its period.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

const std::string source_dir = VOLINFO_SOURCE_DIR;

std::string text_of(const std::string &file) {
  std::ifstream in(source_dir + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The seconds a setting or option of TEXT gives, written as PATTERN's
// first group followed by an optional "min" or "s"; -1 when it is absent.
double seconds_of(const std::string &text, const std::string &pattern) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex(pattern + "([0-9.]+)(min|s)?\\b"))) return -1;
  return std::stod(found[1]) * (found[2] == "min" ? 60 : 1);
}

TEST(SystemdUnits, TheTimersRunEndsWithinItsPeriod) {
  const std::string service = text_of("packaging/systemd/volinfo-check.service");
  const std::string timer = text_of("packaging/systemd/volinfo-check.timer");
  const double period = seconds_of(timer, "\nOnUnitActiveSec=");
  const double systemd_bound = seconds_of(service, "\nTimeoutStartSec=");
  const double check_bound = seconds_of(service, "--timeout=");
  const double lock_wait = seconds_of(service, "--wait=");
  ASSERT_GT(period, 0) << timer;
  ASSERT_GT(check_bound, 0) << service;
  ASSERT_GT(lock_wait, 0) << service;
  // The check ends first, with its metrics written; systemd's bound is the
  // last resort, and the next run starts after both.
  EXPECT_LT(check_bound, systemd_bound);
  EXPECT_LT(systemd_bound, period);
  EXPECT_LE(lock_wait * 20, check_bound);
}

}  // namespace
