/*
 * Runs a check in a forked child, so that giving up root leaves the test process as it was, and
 * brings its findings back through a pipe.
 */
#include "unprivileged.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace vinfo_test {

std::string run_unprivileged(const std::function<std::string()> &check) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string failures;
    // The group goes first: after setuid the child may no longer change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      failures = "skip";
    } else {
      failures = check();
    }
    [[maybe_unused]] const ssize_t ignored = write(report[1], failures.data(), failures.size());
    _exit(0);
  }
  // While this end stayed open, the read below would never see the end.
  close(report[1]);
  std::string failures;
  char chunk[512];
  for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
    failures.append(chunk, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) failures += "the child did not exit";
  return failures;
}

}  // namespace vinfo_test
