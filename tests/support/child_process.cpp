/*
 * Forks children for tests and gathers what they leave behind: words through a pipe, an exit
 * status, or a memory file's contents. run_unprivileged puts a drop of root before the check and
 * hands both to run_in_child, so "skip" comes back through the same pipe. A repeating_child
 * reports nothing and runs until its destructor kills and reaps it.
 */
#include "child_process.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <thread>

namespace vinfo_test {

int exit_status_within_deadline(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool refuse_system_call(long number, int error) {
  // The filter loads the call's number; a match falls through to the return that carries the
  // errno, and any other number jumps over that one instruction to the allow.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

std::string read_and_close(int fd) {
  std::string text;
  char chunk[4096];
  for (off_t offset = 0;;) {
    // Reading at an explicit offset starts at byte 0 even though the writers left the shared file
    // position at the end.
    const ssize_t got = pread(fd, chunk, sizeof chunk, offset);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  close(fd);
  return text;
}

std::string run_in_child(const std::function<std::string()> &body) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    const std::string words = body();
    [[maybe_unused]] const ssize_t ignored = write(report[1], words.data(), words.size());
    _exit(0);
  }
  // The read loop ends only once no write end is open, so the parent's own copy must go first.
  close(report[1]);
  std::string words;
  char chunk[512];
  for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
    words.append(chunk, static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) words += "the child did not exit";
  return words;
}

std::string run_unprivileged(const std::function<std::string()> &check) {
  return run_in_child([&check]() -> std::string {
    // The group goes first: after setuid the process would no longer have the right to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "skip";
    return check();
  });
}

repeating_child::repeating_child(const std::function<void()> &step, bool unprivileged) {
  child_ = fork();
  if (child_ != 0) return;
  if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
  for (;;) step();
}

repeating_child::~repeating_child() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
}

}  // namespace vinfo_test
