#include "run_program.hpp"

#include "child_process.hpp"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char **environ;

namespace {
// Every tool a test runs reads no policy but the one it is given: not the
// machine's own /etc/volinfo/policy, which a fleet's build host may have.
[[maybe_unused]] const int no_site_policy = setenv("VOLINFO_POLICY", "/dev/null", 0);
// Nor the machine's list of the paths check checks, /etc/volinfo/check-paths.
[[maybe_unused]] const int no_site_paths = setenv("VOLINFO_CHECK_PATHS", "/dev/null", 0);
}  // namespace

namespace vinfo_test {

program_result run_program(const std::vector<std::string> &argv, const std::string &directory) {
  const int out = memfd_create("out", MFD_CLOEXEC);
  const int err = memfd_create("err", MFD_CLOEXEC);
  if (out < 0 || err < 0) throw std::runtime_error("memfd_create failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);

  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + argv[0]);

  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  program_result result;
  result.peak_memory_kib = usage.ru_maxrss;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_and_close(out);
  result.err = read_and_close(err);
  return result;
}

}  // namespace vinfo_test
