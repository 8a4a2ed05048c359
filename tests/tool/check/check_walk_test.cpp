// check's walk on several workers, over real trees: the same output as a
// walk on one, whatever the number of workers and the threads' timing;
// the whole of trees deeper and wider than the descriptors it may hold;
// locked volumes waited for side by side, within --timeout; and a
// volume's messages capped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"
#include "support/thread_sanitizer.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
const std::string clean = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n";

// Whether the tool, built as this test is, runs under a sanitizer, whose
// runtime needs memory, descriptors and threads of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool tool_sanitized = true;
#elif defined(__has_feature)
constexpr bool tool_sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool tool_sanitized = false;
#endif

program_result check(const std::vector<std::string> &options, const std::string &path) {
  std::vector<std::string> argv{tool, "check"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(path);
  return run_program(argv);
}

// What differs between two runs of one check, whatever the walk: when it
// started and how long it took.
std::string without_times(std::string text) {
  static const std::regex times(
      R"re(("started": "[^"]*"|"duration_seconds": [0-9.e+-]+|volinfo_check_(duration|last_run_timestamp)_seconds [0-9.e+-]+))re");
  return std::regex_replace(text, times, "TIME");
}

TEST(CheckWalk, EveryNumberOfWorkersGivesTheOutputOfOne) {
  // Volumes healthy, broken, nested, locked and unloadable, a link out of
  // the tree, a name too long for the loader, and many directories between.
  temp_tree tree;
  chmod(tree.root().c_str(), 0755);
  for (int n = 0; n < 40; ++n) {
    const std::string group = "srv/group" + std::to_string(n % 7) + "/";
    tree.make_volume(group + "share" + std::to_string(n), n % 3 == 0 ? clean + "BOGUS:1\n" : clean);
    tree.make_dir(group + "share" + std::to_string(n) + "/docs/a/b");
    if (n % 5 == 0) tree.make_volume(group + "share" + std::to_string(n) + "/docs/inner", clean);
  }
  tree.make_dir("srv/group2/broken/.AppleDesktop/.volinfo");  // a directory: unloadable
  const std::string locked = tree.make_volume("srv/group4/locked", clean);
  tree.make_volume("outside", clean);
  tree.make_symlink(tree.path("outside"), "srv/group1/link");
  tree.make_deep_dir("srv/group6", 4200, ".AppleDesktop");
  const lock_holder lock(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  for (const std::string format : {"text", "json", "prometheus"}) {
    const std::vector<std::string> options{"--format=" + format, "--wait=0.3"};
    std::vector<std::string> one = options;
    one.push_back("--jobs=1");
    const program_result alone = check(one, tree.path("srv"));
    EXPECT_EQ(alone.exit_status, 3) << alone.out << alone.err;
    for (const char *jobs : {"--jobs=2", "--jobs=8", "--jobs=8", "--jobs=32"}) {
      std::vector<std::string> many = options;
      many.push_back(jobs);
      const program_result together = check(many, tree.path("srv"));
      EXPECT_EQ(together.exit_status, alone.exit_status) << format << " " << jobs;
      EXPECT_EQ(without_times(together.out), without_times(alone.out)) << format << " " << jobs;
    }
  }
}

TEST(CheckWalk, TreesDeeperAndWiderThanItsDescriptorsAreWalkedWhole) {
  // Deep: at every level a directory that goes on and one beside it that
  // waits with its own subdirectory while the walk goes down the first.  Wide: one
  // directory of 600, each with two of their own.
  temp_tree tree;
  std::string level = "deep";
  unsigned volumes = 0;
  for (int depth = 0; depth < 150; ++depth) {
    if (depth % 10 == 0) {
      tree.make_volume(level + "/b", clean);
      ++volumes;
    } else {
      // With one of its own, each waits with its descriptor: more than the
      // walk may hold, so that it must close them and open them again.
      tree.make_dir(level + "/b/c");
    }
    level += "/a";
  }
  tree.make_volume(level, clean);
  ++volumes;
  // Each a volume, so that one passed over where a piece of the 600 ends
  // is missed in the count.
  for (int n = 0; n < 600; ++n) {
    const std::string dir = "wide/d" + std::to_string(n);
    tree.make_dir(dir + "/x");
    tree.make_volume(dir + "/y", clean);
    ++volumes;
  }
  // With standard input closed, a directory's descriptor may be 0.
  for (const char *input : {"", " 0<&-"}) {
    for (const char *jobs : {"--jobs=1", "--jobs=8"}) {
      const program_result run = run_program(
          {"/bin/sh", "-c",
           std::string("ulimit -n 64 && exec \"$0\" check \"$1\" \"$2\" \"$3\"") + input, tool,
           jobs, tree.path("deep"), tree.path("wide")});
      EXPECT_EQ(run.exit_status, 0) << jobs << input << "\n" << run.out << run.err;
      EXPECT_NE(run.out.find("\n" + std::to_string(volumes) + " volumes, 0 with problems\n"),
                std::string::npos)
          << jobs << input << "\n"
          << run.out;
      EXPECT_EQ(run.out.find("not looked at"), std::string::npos) << jobs << input << "\n"
                                                                  << run.out;
    }
  }
}

// A chain 300 levels deep that ends in 400 subdirectories, each with one
// of its own: more of them wait than a low limit lets the walk hold open.
std::string long_chain_to_a_wide_end(const temp_tree &tree) {
  std::string end = "chain";
  for (int depth = 0; depth < 300; ++depth) end += "/level";
  for (int n = 0; n < 400; ++n) tree.make_dir(end + "/d" + std::to_string(n) + "/x");
  tree.make_volume(end + "/d399/x/inner", clean);
  return tree.path("chain");
}

TEST(CheckWalk, ALongChainToAWideEndIsWalkedWholeUnderEveryLimit) {
  temp_tree tree;
  const std::string chain = long_chain_to_a_wide_end(tree);
  for (const char *limit : {"64", "128", "256", "512"}) {
    const program_result run = run_program(
        {"/bin/sh", "-c", "ulimit -n $1 && exec \"$0\" check --jobs=1 \"$2\"", tool, limit, chain});
    EXPECT_EQ(run.exit_status, 0) << limit << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("\n1 volume, 0 with problems\n"), std::string::npos) << limit << "\n"
                                                                                << run.out;
    EXPECT_EQ(run.out.find("not looked at"), std::string::npos) << limit << "\n" << run.out;
  }
}

TEST(CheckWalk, ADirectoryClosedForTheBudgetIsOpenedAgainFromItsParent) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  // Those of the 400 closed while they wait are opened again from the
  // directory that lists them, not name by name from the top: the walk
  // opens each directory about once, however deep it lies.
  temp_tree tree;
  const std::string chain = long_chain_to_a_wide_end(tree);
  const std::string log = tree.path("calls");
  const program_result run = run_program(
      {"/bin/sh", "-c",
       "ulimit -n 128 && exec /usr/bin/strace -f -qq -o \"$2\" -e trace=open,openat,openat2 "
       "/usr/bin/env ASAN_OPTIONS=detect_leaks=0 \"$0\" check --jobs=1 \"$1\"",
       tool, chain, log});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  std::size_t opens = 0;
  std::istringstream lines(contents(log));
  for (std::string line; std::getline(lines, line);) ++opens;
  constexpr std::size_t directories = 300 + 400 * 2;
  EXPECT_LE(opens, 2 * directories);
}

TEST(CheckWalk, WorkersWithTablesOfTheirOwnOrRefusedThemGiveTheOutputOfOne) {
  // Each worker asks for a descriptor table of its own and takes what
  // another opened by copying it out of that one's table.  Wherever the
  // kernel refuses a step, for every worker or for one, the walk goes on
  // with the tables it has, and the output is that of one worker.
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  if (under_thread_sanitizer) GTEST_SKIP() << "under ThreadSanitizer workers share one table";
  temp_tree tree;
  for (int n = 0; n < 12; ++n) {
    const std::string volume = "srv/share" + std::to_string(n);
    tree.make_volume(volume, n % 4 == 0 ? clean + "BOGUS:1\n" : clean);
    for (int d = 0; d < 30; ++d) tree.make_dir(volume + "/d" + std::to_string(d) + "/e");
  }
  // Low enough that directories are closed for the budget and opened again.
  const program_result alone =
      run_program({"/bin/sh", "-c", "ulimit -n 96 && exec \"$0\" check --jobs=1 \"$1\"", tool,
                   tree.path("srv")});
  ASSERT_EQ(alone.exit_status, 1) << alone.out << alone.err;
  const std::string log = tree.path("calls");
  const auto count = [](const std::string &calls, const std::string &name) {
    std::size_t found = 0;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
      // A call cut in two by another thread's ends in its "resumed" line.
      const bool named = line.find(" " + name + "(") != std::string::npos ||
                         line.find(" " + name + " resumed>") != std::string::npos;
      const std::size_t result = line.rfind(" = ");
      if (named && result != std::string::npos && line.compare(result, 5, " = -1") != 0) ++found;
    }
    return found;
  };
  const struct {
    const char *refused;  // a system call strace makes fail or slow, and when
    std::size_t tables;   // how many workers then have a table of their own
  } cases[] = {
      {"", 4},
      {"unshare:error=EPERM", 0},
      {"pidfd_open:error=EINVAL", 0},
      // The third pidfd the last worker to arrive opens: that worker shares
      // the reporter's table.  (strace counts calls thread by thread, so
      // that one worker alone cannot be refused unshare, its one call.)
      {"pidfd_open:error=EINVAL:when=3", 3},
      {"pidfd_getfd:error=ENOSYS:when=1", 0},
      // Workers arriving one at a time: none leaves its table for one of
      // its own before the last has opened every worker's pidfd.
      {"gettid:delay_enter=50000", 4},
  };
  for (const auto &c : cases) {
    const std::string inject = *c.refused ? std::string("-e inject=") + c.refused : "";
    const program_result run = run_program({"/bin/sh", "-c",
                                            "ulimit -n 96 && exec /usr/bin/strace -f -qq -o \"$2\" "
                                            "-e trace=unshare,pidfd_open,pidfd_getfd,gettid " +
                                                inject +
                                                " /usr/bin/env ASAN_OPTIONS=detect_leaks=0 \"$0\" "
                                                "check --jobs=4 \"$1\"",
                                            tool, tree.path("srv"), log});
    EXPECT_EQ(run.exit_status, alone.exit_status) << c.refused << "\n" << run.err;
    EXPECT_EQ(run.out, alone.out) << c.refused;
    EXPECT_EQ(run.err, alone.err) << c.refused;
    const std::string calls = contents(log);
    EXPECT_EQ(count(calls, "unshare"), c.tables) << c.refused << "\n" << calls;
    // Beyond the one that shows copies work, each is a directory taken over.
    if (c.tables != 0) {
      EXPECT_GT(count(calls, "pidfd_getfd"), 1u) << c.refused << "\n" << calls;
    }
  }
}

TEST(CheckWalk, AChainOfWideDirectoriesIsWalkedWholeUnderALowLimit) {
  // Each level holds twelve directories with one of their own, and the
  // first of them goes on: each level waits, with its descriptor, for
  // those of its directories closed for the budget, more levels than the
  // limit lets the walk hold.
  temp_tree tree(memory_backed_folder(30000));
  std::string level = "chain";
  for (int depth = 0; depth < 60; ++depth) {
    for (int n = 1; n < 12; ++n) tree.make_dir(level + "/d" + std::to_string(n) + "/x");
    level += "/d0";
  }
  tree.make_volume(level, clean);
  // Each level wider than the piece a worker reads at once, and more of
  // them than the limit: each waits for its next piece while the walk goes
  // down its first directory.
  std::string wide_level = tree.make_dir("wide");
  for (int depth = 0; depth < 80; ++depth) {
    for (int n = 1; n < 260; ++n) mkdir((wide_level + "/d" + std::to_string(n)).c_str(), 0755);
    wide_level += "/d0";
    mkdir(wide_level.c_str(), 0755);
  }
  tree.make_volume(wide_level.substr(tree.root().size() + 1), clean);
  std::size_t directories = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    if (entry.is_directory()) ++directories;
  }
  // What is closed is closed no more often than the budget needs: each
  // directory is opened about once, not name by name again and again.
  const bool traced = access("/usr/bin/strace", X_OK) == 0;
  const std::string log = tree.path("calls");
  for (const char *jobs : {"--jobs=1", "--jobs=3"}) {
    const program_result run = run_program(
        {"/bin/sh", "-c",
         std::string("ulimit -n 64 && exec ") +
             (traced ? "/usr/bin/strace -f -qq -o \"$4\" -e trace=openat,openat2 " : "") +
             "/usr/bin/env ASAN_OPTIONS=detect_leaks=0 \"$0\" check \"$1\" \"$2\" \"$3\"",
         tool, jobs, tree.path("chain"), tree.path("wide"), log});
    EXPECT_EQ(run.exit_status, 0) << jobs << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("\n2 volumes, 0 with problems\n"), std::string::npos) << jobs;
    EXPECT_EQ(run.out.find("not looked at"), std::string::npos) << jobs << "\n" << run.out;
    if (!traced) continue;
    std::size_t opens = 0;
    std::istringstream lines(contents(log));
    for (std::string line; std::getline(lines, line);) ++opens;
    EXPECT_LE(opens, directories * 3 / 2) << jobs << ": " << directories << " directories";
  }
}

TEST(CheckWalk, UnderTheLeastDescriptorLimitItWalksOnOneWorker) {
  temp_tree tree;
  tree.make_volume("srv/a/vol", clean);
  tree.make_dir("srv/b/c/d");
  for (const char *limit : {"20", "24", "32"}) {
    const program_result run =
        run_program({"/bin/sh", "-c", "ulimit -n $1 && exec \"$0\" check --jobs=8 \"$2\"", tool,
                     limit, tree.path("srv")});
    EXPECT_EQ(run.exit_status, 0) << limit << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("\n1 volume, 0 with problems\n"), std::string::npos) << limit;
  }
}

TEST(CheckWalk, OutOfDescriptorsNoHealthyVolumeIsCalledUnloadable) {
  // Under a limit too low for the walk and the loads together, what could
  // not be looked at is said so (exit 3), and every volume is either
  // checked or not looked at, never unloadable for want of a descriptor.
  temp_tree tree;
  for (int n = 0; n < 20; ++n) tree.make_volume("srv/v" + std::to_string(n), clean);
  // A sanitizer's runtime tests memory through a pipe of its own, and
  // fails every check where no descriptor is left for it.
  const std::vector<const char *> limits = tool_sanitized
                                               ? std::vector<const char *>{"12", "16"}
                                               : std::vector<const char *>{"5", "6", "7", "8"};
  for (const char *limit : limits) {
    for (const char *jobs : {"--jobs=1", "--jobs=7"}) {
      const std::string what = std::string("ulimit -n ") + limit + " " + jobs;
      const program_result run =
          run_program({"/bin/sh", "-c", "ulimit -n $1 && exec \"$0\" check --format=json $2 \"$3\"",
                       tool, limit, jobs, tree.path("srv")});
      const auto json = nlohmann::json::parse(run.out, nullptr, false);
      ASSERT_FALSE(json.is_discarded()) << what << "\n" << run.out << run.err;
      const auto &summary = json.at("summary");
      EXPECT_EQ(summary.at("unloadable"), 0) << what << "\n" << run.out;
      // Each volume is checked or not looked at, unless the top itself
      // could not be read (descriptors the test runner left open count).
      const bool top_unread = json.at("not_looked_at").size() == 1 &&
                              json.at("not_looked_at")[0].at("path") == tree.path("srv");
      if (!top_unread) {
        EXPECT_EQ(summary.at("volumes").get<int>() + summary.at("not_looked_at").get<int>(), 20)
            << what << "\n"
            << run.out;
      }
      EXPECT_EQ(summary.at("without_volume"), 0) << what;
      EXPECT_EQ(run.exit_status, summary.at("not_looked_at") == 0 ? 0 : 3) << what;
    }
  }
}

TEST(CheckWalk, WhereNoThreadCanBeStartedItWalksOnTheMainThread) {
  // A seccomp filter refuses the threads' clone3, as a tight task limit
  // would; the check is the same as on one worker.
  temp_tree tree;
  for (int n = 0; n < 5; ++n) tree.make_volume("srv/v" + std::to_string(n) + "/in", clean);
  const std::string out = tree.path("out");
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    // LeakSanitizer needs a thread of its own at the exit.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (!refuse_system_call(SYS_clone3, EAGAIN)) _exit(125);
    execl(tool.c_str(), tool.c_str(), "check", "--jobs=4", tree.path("srv").c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  const int status = exit_status_within_deadline(child);
  if (status == 125) GTEST_SKIP() << "no seccomp filter here";
  EXPECT_EQ(status, 0) << contents(out);
  EXPECT_NE(contents(out).find("\n5 volumes, 0 with problems\n"), std::string::npos)
      << contents(out);
  // Some threads but not all, under a task limit of the unprivileged user.
  if (geteuid() != 0 || access("/usr/bin/prlimit", X_OK) != 0 ||
      access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no prlimit and setpriv to run as the unprivileged user";
  }
  // The build may lie where that user cannot reach it (a private folder).
  if (run_program({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", tool,
                   "--version"})
          .exit_status != 0) {
    GTEST_SKIP() << "the unprivileged user cannot run the tool from this build";
  }
  chmod(tree.root().c_str(), 0755);
  for (int n = 0; n < 5; ++n) {
    chmod(tree.path("srv/v" + std::to_string(n) + "/in/.AppleDesktop/.volinfo").c_str(), 0644);
  }
  for (const char *tasks : {"--nproc=2:2", "--nproc=3:3"}) {
    const program_result limited =
        run_program({"/usr/bin/prlimit", tasks, "/usr/bin/setpriv", "--reuid=65534",
                     "--regid=65534", "--clear-groups", "/usr/bin/env",
                     "ASAN_OPTIONS=detect_leaks=0", tool, "check", "--jobs=8", tree.path("srv")});
    EXPECT_EQ(limited.exit_status, 0) << tasks << "\n" << limited.out << limited.err;
    EXPECT_NE(limited.out.find("\n5 volumes, 0 with problems,"), std::string::npos) << tasks << "\n"
                                                                                    << limited.out;
  }
}

TEST(CheckWalk, WhatIsReadyIsReportedWhileALaterVolumeWaitsForItsLock) {
  // The first volume's row is out before the second's lock is given up:
  // the report goes on as the walk does.
  temp_tree tree;
  const std::string ready = tree.make_volume("srv/a-ready", clean);
  const std::string locked = tree.make_volume("srv/b-locked", clean);
  const lock_holder lock(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  const std::string out = tree.path("out");
  const pid_t check = fork();
  if (check == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDOUT_FILENO);
    execl(tool.c_str(), tool.c_str(), "check", "--jobs=1", "--wait=4", tree.path("srv").c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const std::string so_far = contents(out);
  kill(check, SIGKILL);
  waitpid(check, nullptr, 0);
  EXPECT_NE(so_far.find(" " + ready + "\n"), std::string::npos) << so_far;
}

TEST(CheckWalk, ADirectoryReplacedWhileItWaitsClosedIsSaidAfterTheReportReachedIt) {
  // Under a low limit most of the directories waiting are closed at once,
  // to be opened again when their turn comes.  While the walk waits for
  // the lock of the volume before them, one is replaced: by its turn the
  // report has reached it, and that it was not walked is still said.
  temp_tree tree;
  const std::string locked = tree.make_volume("srv/d00", clean);
  for (int n = 10; n < 40; ++n) tree.make_dir("srv/d" + std::to_string(n) + "/below");
  auto lock = std::make_unique<lock_holder>(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  const std::string out = tree.path("out");
  const pid_t check = fork();
  if (check == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", "ulimit -n 64 && exec \"$0\" check --jobs=1 --wait=30 \"$1\"",
          tool.c_str(), tree.path("srv").c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // It waits for the lock a little at a time.
  bool waiting = false;
  const std::string now_in = "/proc/" + std::to_string(check) + "/syscall";
  for (int tries = 0; tries < 5000 && !waiting; ++tries) {
    waiting = contents(now_in).rfind(std::to_string(SYS_clock_nanosleep) + " ", 0) == 0;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(waiting) << "the check never waited for the lock";
  const std::string replaced = tree.path("srv/d30");
  ASSERT_EQ(rename(replaced.c_str(), tree.path("old30").c_str()), 0);
  tree.make_dir("srv/d30/below");
  lock->release();
  int status = 0;
  waitpid(check, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << contents(out);
  EXPECT_NE(contents(out).find(replaced + ": it was replaced while the walk went on"),
            std::string::npos)
      << contents(out);
}

TEST(CheckWalk, OnATerminalItsProgressIsClearedOnceBeforeWhatItReports) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script to give it a terminal";
  // 511 directories in all: the count is shown at the 256th, and not
  // again before the report.
  temp_tree tree;
  for (int n = 0; n < 509; ++n) tree.make_dir("srv/d" + std::to_string(n));
  tree.make_volume("srv/zz", "BOGUS:1\n");
  const program_result run =
      run_program({"/usr/bin/script", "-qec",
                   "'" + tool + "' check --jobs=1 '" + tree.path("srv") + "'", "/dev/null"});
  EXPECT_NE(run.out.find("\rvolinfo: 256 directories, 0 volumes\r\x1b[KVERDICT"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("512 directories"), std::string::npos) << run.out;
  std::size_t clears = 0;
  for (std::size_t at = 0; (at = run.out.find("\x1b[K", at)) != std::string::npos; ++at) ++clears;
  EXPECT_EQ(clears, 1u) << run.out;
}

TEST(CheckWalk, ItsProgressCountsEachDirectoryItOpenedOnce) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script to give it a terminal";
  // Directories that wait for a worker of their own and those read and
  // let go of at once count once each; those too long to open do not.
  // 511 in all: the count is shown at the 256th and not at the 512th.
  temp_tree tree;
  std::string chain;
  for (const char *leaf : {"x", "y", "z"}) chain = tree.make_deep_dir("srv/deep", 4094, leaf);
  std::size_t opened = 1 + static_cast<std::size_t>(std::count(chain.begin(), chain.end(), '/'));
  if (opened % 2 == 0) tree.make_dir("srv/single"), ++opened;
  for (int n = 0; opened < 511; ++n, opened += 2) tree.make_dir("srv/n" + std::to_string(n) + "/x");
  for (const char *jobs : {"--jobs=1", "--jobs=4"}) {
    const program_result run =
        run_program({"/usr/bin/script", "-qec",
                     "'" + tool + "' check " + jobs + " '" + tree.path("srv") + "'", "/dev/null"});
    EXPECT_NE(run.out.find("\rvolinfo: 256 directories, 0 volumes"), std::string::npos)
        << jobs << "\n"
        << run.out;
    EXPECT_EQ(run.out.find("512 directories"), std::string::npos) << jobs << "\n" << run.out;
    EXPECT_NE(run.out.find("is longer than the 4095 bytes"), std::string::npos) << run.out;
  }
}

TEST(CheckWalk, ItsReporterSleepsWhileWhatComesNextWaitsForALock) {
  // A volume locked for two seconds, and the reporter waiting for it: no
  // thread spins meanwhile.
  temp_tree tree;
  const std::string locked = tree.make_volume("srv/a-locked", clean);
  tree.make_volume("srv/b", clean);
  const lock_holder lock(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  const auto children_seconds = [] {
    rusage used{};
    getrusage(RUSAGE_CHILDREN, &used);
    return static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  };
  const double before = children_seconds();
  const program_result run = check({"--jobs=4", "--wait=2"}, tree.path("srv"));
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_LT(children_seconds() - before, 1.0) << "of processor time in two seconds of waiting";
}

TEST(CheckWalk, LockedVolumesWaitSideBySideWithinTheTimeout) {
  // Four volumes locked for good: each waits on a worker of its own, and
  // --timeout ends the check whatever --wait says, what is left listed.
  temp_tree tree;
  std::vector<std::unique_ptr<lock_holder>> locks;
  for (int n = 0; n < 4; ++n) {
    const std::string root = tree.make_volume("srv/locked" + std::to_string(n), clean);
    locks.push_back(std::make_unique<lock_holder>(root + ".AppleDesktop/.volinfo", F_WRLCK));
  }
  for (int n = 0; n < 30; ++n) tree.make_volume("srv/zz/free" + std::to_string(n), clean);
  const program_result run =
      check({"--jobs=8", "--wait=60", "--timeout=1", "--format=json"}, tree.path("srv"));
  EXPECT_EQ(run.exit_status, 3) << run.out;
  for (int n = 0; n < 4; ++n) {
    EXPECT_NE(run.out.find("\"root_path\": \"" + tree.path("srv/locked" + std::to_string(n)) +
                           "/\",\n      \"verdict\": \"locked\""),
              std::string::npos)
        << run.out;
  }
  // What the workers did not reach in time is not looked at, and said so.
  const program_result slow =
      run_program({"/bin/sh", "-c", "exec \"$0\" check --jobs=1 --wait=60 --timeout=1 \"$1\"", tool,
                   tree.path("srv")});
  EXPECT_EQ(slow.exit_status, 3);
  EXPECT_NE(slow.out.find(": timed out before the directories below it were looked at\n"),
            std::string::npos)
      << slow.out;
}

TEST(CheckWalk, WorkersHeldBackByAWaitingVolumeGoOnAfterIt) {
  // A locked volume first, then more directories than the workers may read
  // ahead of what is reported: they wait for the volume, then finish.
  temp_tree tree;
  const std::string locked = tree.make_volume("srv/a-locked", clean);
  for (int n = 0; n < 4500; ++n) tree.make_dir("srv/many/d" + std::to_string(n) + "/x");
  tree.make_volume("srv/zz", clean);
  const lock_holder lock(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  const program_result run = check({"--jobs=4", "--wait=1"}, tree.path("srv"));
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_NE(run.out.find("\n2 volumes, 0 with problems, 1 locked\n"), std::string::npos) << run.out;
}

// Whether the tool, built as this test is, runs under a sanitizer, whose
// shadow memory no bound of the tool's own can account for.

TEST(CheckWalk, ItsMemoryStaysBoundedBehindALockedVolumeAndInAWideDirectory) {
  if (tool_sanitized) GTEST_SKIP() << "a sanitizer's memory is not the walk's";
  // A locked volume first; then 250 directories of 200 each, which the
  // workers could read ahead while the reporter waits for the volume; then
  // one directory of 50,000.  In memory when there is one, for speed.
  temp_tree tree(memory_backed_folder(110000));
  const std::string locked = tree.make_volume("srv/a-locked", clean);
  const std::string many = tree.make_dir("srv/b-many"), wide = tree.make_dir("srv/c-wide");
  for (int n = 0; n < 250; ++n) {
    const std::string dir = many + "/d" + std::to_string(n);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (int m = 0; m < 200; ++m) mkdir((dir + "/e" + std::to_string(m)).c_str(), 0755);
  }
  for (int n = 0; n < 50000; ++n) mkdir((wide + "/d" + std::to_string(n)).c_str(), 0755);
  tree.make_volume("srv/c-wide/d49999/inner", clean);
  const lock_holder lock(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  // The tool is spawned from this process, whose memory it shares until
  // the exec: its peak tells only while this one is small.
  struct rusage own {};
  getrusage(RUSAGE_SELF, &own);
  std::string first;
  for (const char *jobs : {"--jobs=1", "--jobs=4"}) {
    const program_result run = check({jobs, "--wait=1"}, tree.path("srv"));
    EXPECT_EQ(run.exit_status, 3) << jobs << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("\n2 volumes, 0 with problems, 1 locked\n"), std::string::npos)
        << run.out;
    if (own.ru_maxrss < 32 * 1024) {
      EXPECT_LE(run.peak_memory_kib, 24 * 1024) << jobs;
    }
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first) << jobs;
  }
}

TEST(CheckWalk, WhatIsReportedIsFreedWhileTheWalkGoesOn) {
  if (tool_sanitized) GTEST_SKIP() << "a sanitizer's memory is not the walk's";
  // 40,200 directories that wait with one of their own: each is freed once
  // it is reported, by the worker that read it, so that the walk's peak
  // follows the tree's width and depth, not its size (kept to the end,
  // they would take 18 MiB more).
  temp_tree tree(memory_backed_folder(90000));
  for (int n = 0; n < 200; ++n) {
    const std::string dir = tree.make_dir("srv/d" + std::to_string(n));
    for (int m = 0; m < 200; ++m) {
      const std::string below = dir + "/e" + std::to_string(m);
      ASSERT_EQ(mkdir(below.c_str(), 0755), 0);
      ASSERT_EQ(mkdir((below + "/x").c_str(), 0755), 0);
    }
  }
  struct rusage own {};
  getrusage(RUSAGE_SELF, &own);
  if (own.ru_maxrss >= 32 * 1024) GTEST_SKIP() << "this process is too large to tell";
  for (const char *jobs : {"--jobs=1", "--jobs=4"}) {
    const program_result run = check({jobs}, tree.path("srv"));
    EXPECT_EQ(run.exit_status, 3) << jobs << "\n" << run.err;
    EXPECT_LE(run.peak_memory_kib, 12 * 1024) << jobs;
  }
}

TEST(CheckWalk, AWideDirectoryOfMoreThanTheBacklogWithTheirOwnIsWalkedWhole) {
  // More subdirectories that have their own (three levels each) than the
  // walk may hold listed ahead of what it reports: its pieces come after
  // what it handed on before, or the workers would take its next piece
  // first and wait for good once the backlog is full.
  temp_tree tree(memory_backed_folder(130000));
  const std::string wide = tree.make_dir("srv/wide");
  for (int n = 0; n < 30000; ++n) {
    std::string dir = wide + "/d" + std::to_string(n);
    mkdir(dir.c_str(), 0755);
    for (const char *level : {"/x", "/y", "/z"}) mkdir((dir += level).c_str(), 0755);
  }
  tree.make_volume("srv/wide/d29999/x/y/z/inner", clean);
  // The wide directory is a volume too, examined once however many pieces
  // its subdirectories take.
  tree.make_volume("srv/wide", clean);
  const program_result run = check({"--jobs=2", "--timeout=60"}, tree.path("srv"));
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n2 volumes, 0 with problems\n"), std::string::npos) << run.out;
}

TEST(CheckWalk, AVolumeIsExaminedOnceHoweverManyPiecesItsSubdirectoriesTake) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  // Its settings file is opened as often as that of a volume with none.
  temp_tree tree;
  tree.make_volume("small/vol", clean);
  const std::string wide = tree.make_volume("large/vol", clean);
  for (int n = 0; n < 700; ++n) mkdir((wide + "d" + std::to_string(n)).c_str(), 0755);
  const std::string log = tree.path("calls");
  const auto settings_opens = [&](const std::string &path) {
    const program_result run = run_program(
        {"/usr/bin/strace", "-f", "-qq", "-o", log, "-e", "trace=open,openat,openat2",
         "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", tool, "check", "--jobs=1", path});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    std::size_t opens = 0;
    std::istringstream lines(contents(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(".volinfo\"") != std::string::npos) ++opens;
    }
    return opens;
  };
  const std::size_t once = settings_opens(tree.path("small"));
  EXPECT_GT(once, 0u);
  EXPECT_EQ(settings_opens(tree.path("large")), once);
}

TEST(CheckWalk, ByDefaultItRunsAWorkerForEachProcessorItMayRunOn) {
  if (access("/usr/bin/strace", X_OK) != 0 || access("/usr/bin/taskset", X_OK) != 0) {
    GTEST_SKIP() << "no strace or taskset";
  }
  if (under_thread_sanitizer) GTEST_SKIP() << "ThreadSanitizer starts a thread of its own";
  temp_tree tree;
  tree.make_volume("srv/vol", clean);
  const std::string log = tree.path("calls");
  const auto threads_on = [&](const char *processors) {
    const program_result run =
        run_program({"/usr/bin/taskset", "-c", processors, "/usr/bin/strace", "-f", "-qq", "-o",
                     log, "-e", "trace=clone,clone3", "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
                     tool, "check", tree.path("srv")});
    EXPECT_EQ(run.exit_status, 0) << processors << "\n" << run.out << run.err;
    std::size_t made = 0;
    std::istringstream lines(contents(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" = -1") == std::string::npos && line.find(" = ") != std::string::npos) ++made;
    }
    return made;
  };
  // The first processors this process may run on.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<std::string> first;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && first.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) first.push_back(std::to_string(cpu));
  }
  // On one the reporter works alone; on two, two workers beside it.
  EXPECT_EQ(threads_on(first[0].c_str()), 0u);
  if (first.size() == 2) {
    EXPECT_EQ(threads_on((first[0] + "," + first[1]).c_str()), 2u);
  }
}

TEST(CheckWalk, AVolumesMessagesAreCappedAndTheRestCounted) {
  temp_tree tree;
  std::string settings = clean;
  for (int n = 0; n < 250; ++n) settings += "UNKNOWN_" + std::to_string(n) + ":x\n";
  const std::string root = tree.make_volume("srv/noisy", settings);
  const program_result text = check({}, tree.path("srv"));
  EXPECT_EQ(text.exit_status, 1);
  std::size_t shown = 0;
  for (std::size_t at = 0;
       (at = text.out.find("  unknown volume information: ", at)) != std::string::npos; ++at) {
    ++shown;
  }
  EXPECT_EQ(shown, 100u);
  EXPECT_NE(text.out.find("  150 more messages of the loader are not shown\n"), std::string::npos)
      << text.out;
  const program_result json = check({"--format=json"}, tree.path("srv"));
  EXPECT_NE(json.out.find("\"code\": \"messages-not-shown\""), std::string::npos);
  const program_result show = run_program({tool, "show", root});
  EXPECT_NE(show.out.find("messages: 150 more messages of the loader are not shown\n"),
            std::string::npos)
      << show.out;
}

TEST(CheckWalk, JobsAndTimeoutTakeNumbers) {
  temp_tree tree;
  for (const char *bad : {"--jobs=0", "--jobs=x", "--jobs=-1", "--timeout=0", "--timeout=soon"}) {
    EXPECT_EQ(check({bad}, tree.root()).exit_status, 2) << bad;
  }
}

}  // namespace
}  // namespace vinfo_test
