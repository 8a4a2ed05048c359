// A host as file servers are: threads that load while the main thread forks
// a child per client, and children that live on without exec.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"
#include "support/thread_sanitizer.hpp"
#include "volinfo.h"

namespace vinfo_test {
namespace {

std::atomic<unsigned long> messages_logged{0};

// The parent's log function takes a while, so that its loading threads
// spend much of their time delivering messages when a fork comes.
extern "C" void slow_log(void *, const char *) {
  for (volatile int spin = 0; spin < 20000; spin = spin + 1) {
  }
  ++messages_logged;
}

extern "C" void child_log(void *, const char *) {}

// How many of this process's descriptors lead to the file with STATUS.
int descriptors_of(const struct stat &status) {
  int found = 0;
  const long highest = sysconf(_SC_OPEN_MAX) < 4096 ? sysconf(_SC_OPEN_MAX) : 4096;
  for (int fd = 0; fd < highest; ++fd) {
    struct stat open_file {};
    if (fstat(fd, &open_file) == 0 && open_file.st_dev == status.st_dev &&
        open_file.st_ino == status.st_ino) {
      ++found;
    }
  }
  return found;
}

// A client's child: what it inherited, and whether the library works in
// it.  It reports on REPORT, then lives until GO is closed.
[[noreturn]] void serve_client(const std::string &root, const struct stat &settings, int report,
                               int go) {
  const int inherited = descriptors_of(settings);
  volinfo_set_log(child_log, nullptr);
  volinfo vi;
  const int loaded = loadvolinfo(root.c_str(), &vi);
  const int registered = loaded == 0 ? vol_load_charsets(&vi) : -1;
  volinfo_free_texts(&vi);
  volinfo_set_log(nullptr, nullptr);
  char line[96];
  const int length = std::snprintf(line, sizeof line, "inherited %d, load %d, charsets %d",
                                   inherited, loaded, registered);
  if (write(report, line, static_cast<std::size_t>(length)) != length) _exit(2);
  // The pipes of the children forked before this one came along too: they
  // go, whatever else came along stays while the child lives.
  for (int fd = 3; fd < 4096; ++fd) {
    struct stat open_file {};
    if (fd != go && fstat(fd, &open_file) == 0 && S_ISFIFO(open_file.st_mode)) close(fd);
  }
  char byte;
  while (read(go, &byte, 1) > 0) {
  }
  _exit(0);
}

struct client {
  pid_t pid;
  int report;  // what the child says
  int go;      // closing it ends the child
};

// The child's report, or "hung" when none came by DEADLINE.
std::string report_of(const client &child, const std::chrono::steady_clock::time_point &deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd ready{child.report, POLLIN, 0};
  if (poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) != 1) return "hung";
  char line[96];
  const ssize_t got = read(child.report, line, sizeof line);
  return got > 0 ? std::string(line, static_cast<std::size_t>(got)) : "no report";
}

TEST(ForkingHost, ChildrenGetNoSettingsFileNorItsLockAndCanUseTheLibrary) {
  temp_tree tree;
  // Each unknown key makes a load deliver a message while it holds the
  // file open and locked: most of a load's time.
  std::string lines = "CNIDBACKEND:dbd\nMAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";
  for (int i = 0; i < 20; ++i) lines += "UNKNOWN_KEY:" + std::to_string(i) + "\n";
  const std::string root = tree.make_volume("share", lines);
  const std::string settings = root + "/.AppleDesktop/.volinfo";
  struct stat settings_status {};
  ASSERT_EQ(stat(settings.c_str(), &settings_status), 0);

  volinfo_set_log(slow_log, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<unsigned long> failed_loads{0};
  std::vector<std::thread> loaders;
  for (int i = 0; i < 3; ++i) {
    loaders.emplace_back([&] {
      while (!stop) {
        volinfo vi;
        if (loadvolinfo(root.c_str(), &vi) != 0 || vol_load_charsets(&vi) != 0) ++failed_loads;
        volinfo_free_texts(&vi);
      }
    });
  }
  while (messages_logged < 100) std::this_thread::yield();

  std::vector<client> clients;
  for (int i = 0; i < 40; ++i) {
    int report[2], go[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) serve_client(root, settings_status, report[1], go[0]);
    ASSERT_GT(pid, 0);
    close(report[1]);
    close(go[0]);
    clients.push_back({pid, report[0], go[1]});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<std::string> reports;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const client &child : clients) reports.push_back(report_of(child, deadline));
  stop = true;
  for (std::thread &loader : loaders) loader.join();
  volinfo_set_log(nullptr, nullptr);

  // With the host's loads over and every child still alive, a writer in
  // another process gets its lock at once.
  const int writer = open(settings.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool lock_free = fcntl(writer, F_OFD_SETLK, &whole) == 0;
  close(writer);
  const program_result set =
      run_program({VOLINFO_TOOL_PATH, "set", "--wait=1", root, "CNIDBACKEND", "cdb"});

  for (const client &child : clients) {
    close(child.go);
    close(child.report);
    kill(child.pid, SIGKILL);  // one that hung does not end by itself
    int status = 0;
    waitpid(child.pid, &status, 0);
  }
  EXPECT_EQ(set.exit_status, 0) << set.err;
  EXPECT_TRUE(lock_free) << "a child still holds a shared lock on the settings file";
  EXPECT_EQ(failed_loads, 0u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i], "inherited 0, load 0, charsets 0") << "child " << i;
  }
}

// A thread (with a descriptor table of its own when OWN_TABLE, by
// unshare) waits in a load for a lock while the main thread, holding 16
// files of its own opened after that, forks.  What the child found: how
// many of the main thread's files were closed and how many descriptors of
// the settings file it holds; or "skip: WHY".
std::string fork_while_a_thread_loads(bool own_table, bool input_closed = false) {
  temp_tree tree;
  const std::string root = tree.make_volume("share", "CNIDBACKEND:dbd\n");
  const std::string settings = root + ".AppleDesktop/.volinfo";
  const std::string own = tree.write_file("own", "the host's own file\n");
  std::atomic<pid_t> loader_tid{0};
  std::atomic<bool> unshared{false}, locked{false};
  int loaded = 1;
  std::thread loader([&] {
    unshared = !own_table || unshare(CLONE_FILES) == 0;
    loader_tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (!unshared) return;
    while (!locked) std::this_thread::yield();
    volinfo vi;
    loaded = loadvolinfo(root.c_str(), &vi);
    if (loaded == 0) volinfo_free_texts(&vi);
  });
  while (loader_tid == 0) std::this_thread::yield();
  // Opened after the thread's table was copied: the holder's pipe, and
  // the main thread's files, are in the main thread's table alone.
  lock_holder writer(settings, F_WRLCK);
  if (input_closed) close(STDIN_FILENO);  // the settings file is then 0
  locked = true;
  const bool waiting = unshared && wait_until_in_syscall(loader_tid, SYS_fcntl);
  std::vector<int> held;
  if (unshared) {
    for (int n = 0; n < 16; ++n) held.push_back(open(own.c_str(), O_RDONLY | O_CLOEXEC));
  }
  std::string found = "skip: the load never asked for a lock";
  if (waiting) {
    struct stat status {};
    stat(settings.c_str(), &status);
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    const int descriptors_at_fork = open_descriptor_count() - 1;  // less the pipe's end
    const pid_t child = fork();
    if (child == 0) {
      int closed = 0;
      for (const int fd : held) closed += fcntl(fd, F_GETFD) == -1 ? 1 : 0;
      const std::string said = "closed " + std::to_string(closed) + ", inherited " +
                               std::to_string(descriptors_of(status));
      _exit(write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    close(ends[1]);
    // The parent is left with what it had: nothing the fork asked with.
    if (open_descriptor_count() != descriptors_at_fork)
      found = "the fork left a descriptor; ";
    else
      found.clear();
    char chunk[128];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) {
      found.append(chunk, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    waitpid(child, nullptr, 0);
  }
  writer.release();
  loader.join();
  for (const int fd : held) close(fd);
  if (!unshared) return "skip: unshare(CLONE_FILES) is refused here";
  if (waiting && loaded != 0) found += ", the load failed";
  return found;
}

TEST(ForkingHost, AChildKeepsItsOwnFilesAndNoneOfALoadsWhereverTheLoadingThreadsTableIs) {
  // Whether the loading thread shares the forking thread's table is asked
  // of the kernel (kcmp), and of /proc where a seccomp profile refuses it,
  // as a container's does.  Either way the child keeps every file of its
  // own and gets none of the load's.
  if (VOLINFO_POSIX_ONLY) GTEST_SKIP() << "POSIX record locks belong to the process";
  for (const int refusal : {0, EPERM, ENOSYS}) {
    for (const bool own_table : {false, true}) {
      if (own_table && under_thread_sanitizer) continue;  // it knows one table per process
      const std::string what = std::string(own_table ? "a table of its own" : "the same table") +
                               (refusal == 0 ? "" : ", kcmp refused: ") +
                               (refusal == 0 ? "" : std::strerror(refusal));
      const std::string found = run_in_child([&]() -> std::string {
        if (refusal != 0 && !refuse_system_call(SYS_kcmp, refusal)) return "skip: no seccomp";
        return fork_while_a_thread_loads(own_table);
      });
      if (found.rfind("skip", 0) == 0) {
        std::printf("%s: %s\n", what.c_str(), found.c_str());
        continue;
      }
      EXPECT_EQ(found, "closed 0, inherited 0") << what;
    }
  }
  EXPECT_EQ(run_in_child([] { return fork_while_a_thread_loads(false, true); }),
            "closed 0, inherited 0")
      << "with standard input closed";
}

#if defined(__x86_64__)
// Follows thread TID of process PARENT, a tracer child of it, until the
// thread returns from opening FILE; then says so on DONE and keeps the
// thread stopped there, between the open and its entry in the load's
// list, for half a second before it lets go.
[[noreturn]] void hold_after_opening(pid_t parent, pid_t tid, const std::string &file, int done) {
  if (ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) _exit(2);
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) _exit(3);
  if (write(done, "a", 1) != 1) _exit(4);  // attached
  for (int status = 0; waitpid(tid, &status, __WALL) == tid;) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(5);
    user_regs_struct regs{};
    const bool at_syscall = WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80);
    if (at_syscall && ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0 &&
        static_cast<long>(regs.rax) >= 0 &&
        (regs.orig_rax == SYS_openat2 || regs.orig_rax == SYS_openat)) {
      char link[64], target[4096] = "";
      std::snprintf(link, sizeof link, "/proc/%d/fd/%lld", parent,
                    static_cast<long long>(regs.rax));
      if (readlink(link, target, sizeof target - 1) > 0 && file == target) {
        if (write(done, "o", 1) != 1) _exit(6);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        _exit(0);
      }
    }
    const int pass =
        WIFSTOPPED(status) && !at_syscall && (status >> 16) == 0 ? WSTOPSIG(status) : 0;
    if (ptrace(PTRACE_SYSCALL, tid, nullptr, pass) != 0) _exit(7);
  }
  _exit(8);
}
#endif

TEST(ForkingHost, AForkWaitsForAnOpenInFlightAndTheChildGetsNoneOfIt) {
  // A thread is held by a tracer right after the settings file's open
  // returned, before the load entered the descriptor in its list; the
  // main thread forks then.  The fork waits for the open to be entered,
  // so the child closes it in its handler: had the fork gone on, the child
  // would keep the file and its lock.
#if !defined(__x86_64__)
  GTEST_SKIP() << "the tracer reads x86-64 registers";
#else
  if (under_thread_sanitizer) GTEST_SKIP() << "ThreadSanitizer and a tracer do not mix";
  temp_tree tree;
  const std::string root = tree.make_volume("share", "CNIDBACKEND:dbd\n");
  const std::string settings = root + ".AppleDesktop/.volinfo";
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  std::atomic<pid_t> loader_tid{0};
  std::atomic<bool> go{false};
  std::thread loader([&] {
    loader_tid = static_cast<pid_t>(syscall(SYS_gettid));
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    volinfo vi;
    if (loadvolinfo(root.c_str(), &vi) == 0) volinfo_free_texts(&vi);
  });
  while (loader_tid == 0) std::this_thread::yield();
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  const pid_t parent = getpid();
  const pid_t tracer = fork();
  if (tracer == 0) hold_after_opening(parent, loader_tid, settings, said[1]);
  close(said[1]);
  char word = 0;
  const bool attached = read(said[0], &word, 1) == 1 && word == 'a';
  go = true;
  const bool held = attached && read(said[0], &word, 1) == 1 && word == 'o';
  std::string found = "no child";
  if (held) {
    struct stat status {};
    stat(settings.c_str(), &status);
    int ends[2];
    if (pipe(ends) == 0) {
      const pid_t child = fork();
      if (child == 0) {
        const std::string count = std::to_string(descriptors_of(status));
        _exit(write(ends[1], count.data(), count.size()) > 0 ? 0 : 1);
      }
      close(ends[1]);
      char chunk[16];
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      found = got > 0 ? std::string(chunk, static_cast<std::size_t>(got)) : "no report";
      close(ends[0]);
      waitpid(child, nullptr, 0);
    }
  }
  close(said[0]);
  const int tracer_status = exit_status_within_deadline(tracer);
  loader.join();
  if (!attached) GTEST_SKIP() << "the thread cannot be traced here (" << tracer_status << ")";
  ASSERT_TRUE(held) << "the tracer never saw the settings file opened (" << tracer_status << ")";
  EXPECT_EQ(found, "0") << "descriptors of the settings file in the child";
#endif
}

TEST(ForkingHost, AChildForksAgainAndItsOwnChildLoads) {
  // A server's child that spawns a helper of its own: the library's guard
  // around fork is as free in the child as it was in the parent.
  temp_tree tree;
  const std::string root = tree.make_volume("share", "CNIDBACKEND:dbd\n");
  const pid_t child = fork();
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      volinfo vi{};
      const bool loaded = loadvolinfo(root.c_str(), &vi) == 0 && vi.cnid_backend != nullptr &&
                          std::strcmp(vi.cnid_backend, "dbd") == 0;
      _exit(loaded ? 0 : 1);
    }
    _exit(grandchild > 0 && exit_status_within_deadline(grandchild) == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(exit_status_within_deadline(child), 0);
}

}  // namespace
}  // namespace vinfo_test
