// The module's messages: one escaped line each, to the host's log function
// while one is set and to standard error otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/loaded_record.hpp"
#include "support/log_capture.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"
#include "support/thread_sanitizer.hpp"
#include "volinfo.h"

namespace vinfo_test {
namespace {

struct escaping_case {
  const char *name;
  std::string settings;
  std::string message;
};

const escaping_case escaping_cases[] = {
    {"carriage_return_of_a_windows_line", "ADOUBLE_VER:v2\r\n",
     "unknown adouble version: ADOUBLE_VER, v2\\r"},
    {"terminal_escape_in_a_key", "\x1b[2J:x\n", "unknown volume information: \\x1b[2J, x"},
    {"line_feed_tab_and_backslash", "A\\B:\tv\\n\n",
     "unknown volume information: A\\\\B, \\tv\\\\n"},
    {"low_bytes_and_delete", std::string("K\x01\x1f\x7f:v\n"),
     "unknown volume information: K\\x01\\x1f\\x7f, v"},
    {"bytes_above_ascii_stay", "K\xc3\xa9\xff:v\n", "unknown volume information: K\xc3\xa9\xff, v"},
    // U+009B (CSI in UTF-8) drives a terminal as ESC [ does; U+202E and
    // U+2066 reorder what a log viewer shows.
    {"c1_control_in_utf8",
     "K\xc2\x9b"
     "2J:v\n",
     "unknown volume information: K\\u009b2J, v"},
    {"stray_c1_byte", "K\x9b:v\n", "unknown volume information: K\\x9b, v"},
    {"bidirectional_controls", "K\xe2\x80\xae:\xe2\x81\xa6v\n",
     "unknown volume information: K\\u202e, \\u2066v"},
};

class Escaping : public ::testing::TestWithParam<escaping_case> {};

void PrintTo(const escaping_case &c, std::ostream *out) {
  *out << c.name;
}

TEST_P(Escaping, MessagesQuoteOutsideTextsOnOneLine) {
  temp_tree tree;
  tree.make_volume("share", GetParam().settings);
  const log_capture capture;
  load_outcome outcome;
  load(tree.path("share"), outcome);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(Messages, Escaping, ::testing::ValuesIn(escaping_cases),
                         [](const ::testing::TestParamInfo<escaping_case> &param) {
                           return std::string(param.param.name);
                         });

TEST(EscapingNames, ADirectoryNameCannotForgeALogLine) {
  temp_tree tree;
  tree.make_dir("sh\nare/.AppleDesktop");
  const log_capture capture;
  load_outcome outcome;
  load(tree.path("sh\nare"), outcome);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(capture.messages(),
            std::vector<std::string>{"error opening volinfo (" + tree.root() +
                                     "/sh\\nare/.AppleDesktop/.volinfo): No such file or "
                                     "directory"});
}

TEST(EscapingNames, ACodepageNameCannotForgeALogLine) {
  volinfo vi{};
  char name[] = "MAC\n\x1b[1mROMAN";
  vi.mac_codepage = name;
  const log_capture capture;
  EXPECT_EQ(vol_load_charsets(&vi), -1);
  EXPECT_EQ(capture.messages(), std::vector<std::string>{
                                    "Setting codepage MAC\\n\\x1b[1mROMAN as Mac codepage failed"});
}

TEST(LogHook, TakesEachMessageOnceAndStandardErrorGetsThemBackWhenItGoes) {
  temp_tree tree;
  tree.make_volume("share", "ONE:1\nTWO:2\n");
  load_outcome outcome;
  {
    const log_capture capture;
    const stderr_capture standard_error;
    ASSERT_EQ(loadvolinfo(tree.path("share").c_str(), &outcome.vi), 0);
    EXPECT_EQ(const_cast<stderr_capture &>(standard_error).finish(), "");
    const std::vector<std::string> expected = {"unknown volume information: ONE, 1",
                                               "unknown volume information: TWO, 2"};
    EXPECT_EQ(capture.messages(), expected);
  }
  load(tree.path("share"), outcome);
  EXPECT_EQ(outcome.messages,
            "unknown volume information: ONE, 1unknown volume information: TWO, 2");
}

// How much a child forked in the log function can open: as much as it
// likes; nothing by the name /dev/null (a chroot without it); nothing, its
// table full to its limit; nothing at all, the system's table full.
enum class child_room { plenty, no_dev_null, table_full, system_full };

// A log function that forks a child which stays in it a while, as a
// logger that spawns does: what it forked, and the pipe its copy of the
// load reports on.
struct forking_logger {
  child_room room = child_room::plenty;
  std::string own_file;  // what the child opens of its own, settings-like
  int own_source = -1;   // that file, open, for a child that can open nothing
  pid_t child = -1;
  int report = -1;
  int own[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // the child's, opened in the log function
};

extern "C" void fork_and_stay(void *context, const char *) {
  auto &logger = *static_cast<forking_logger *>(context);
  if (logger.child >= 0) return;
  int ends[2];
  if (pipe(ends) != 0) return;
  // A full table: every number up to the limit taken, so that the fork
  // handler in the child can open nothing.
  std::vector<int> fillers;
  if (logger.room == child_room::table_full) {
    for (int fd; (fd = dup(ends[1])) >= 0;) fillers.push_back(fd);
  }
  if (logger.room == child_room::system_full && !refuse_system_call(SYS_openat, ENFILE)) return;
  logger.child = fork();
  for (const int fd : fillers) close(fd);
  if (logger.child == 0) {
    close(ends[0]);
    logger.report = ends[1];
    // Said once the child runs: a fork copies every descriptor, and the
    // child lets go of the load's only in its own fork handler.
    if (write(logger.report, "", 1) != 1) _exit(1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A number the load held in the parent is not free here for the
    // child's own files, which the load, going on, would read and close:
    // enough of them to take every low number that is free.
    for (int &own : logger.own) {
      own = logger.own_source >= 0 ? dup(logger.own_source)
                                   : open(logger.own_file.c_str(), O_RDONLY | O_CLOEXEC);
    }
    return;  // the child's copy of the load goes on
  }
  close(ends[1]);
  logger.report = ends[0];
}

// A load whose log function forks a child that stays in it, with ROOM:
// what went wrong, in the parent or in the child; empty when all went well.
std::string fork_in_the_log_function(child_room room, const temp_tree &tree) {
  const std::string root = tree.make_volume("share" + std::to_string(static_cast<int>(room)),
                                            "ONE:1\nCNIDBACKEND:dbd\n");
  const std::string settings = root + std::string(settings_file);
  forking_logger logger;
  logger.room = room;
  logger.own_file = tree.write_file("own" + std::to_string(static_cast<int>(room)),
                                    "CNIDBACKEND:the child's own\n");
  if (room == child_room::system_full) {
    logger.own_source = open(logger.own_file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (room == child_room::table_full) {
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "cannot lower the limit";
  }
  const pid_t parent = getpid();
  volinfo_set_log(fork_and_stay, &logger);
  volinfo vi{};
  const int result = loadvolinfo(root.c_str(), &vi);
  const int error = errno;
  volinfo_set_log(nullptr, nullptr);
  if (getpid() != parent) {
    // The child: its copy of the load failed, and says why; its own files
    // are still open, and none was read.
    int kept = 1;
    for (const int own : logger.own) {
      kept &= fcntl(own, F_GETFD) >= 0 && lseek(own, 0, SEEK_CUR) == 0 ? 1 : 0;
    }
    // Nor does it keep the dead descriptor it was given in their place.
    for (int fd = 3; fd < 64; ++fd) {
      char name[32], target[64] = "";
      std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
      if (readlink(name, target, sizeof target - 1) > 0 && std::strcmp(target, "/dev/null") == 0 &&
          (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
        kept = 0;
      }
    }
    const int said[3] = {result, error, kept};
    _exit(write(logger.report, said, sizeof said) == sizeof said ? 0 : 1);
  }
  std::string wrong;
  if (result != 0 || vi.cnid_backend == nullptr || std::strcmp(vi.cnid_backend, "dbd") != 0) {
    wrong += "the parent's load failed; ";
  }
  volinfo_free_texts(&vi);
  if (logger.child <= 0) return wrong + "no child was forked";
  char running = 1;
  if (read(logger.report, &running, 1) != 1) return wrong + "the child never ran";
  // While the child is still in the log function, a writer gets the lock
  // (this process can open nothing more once the system's table is full).
  const std::string locked = room == child_room::system_full ? std::string() : run_in_child([&] {
    const int fd = open(settings.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0 ? std::string() : std::strerror(errno);
  });
  if (!locked.empty()) wrong += "the child forked in the log function holds the load's lock; ";
  int said[3] = {0, 0, 0};
  if (read(logger.report, said, sizeof said) != static_cast<ssize_t>(sizeof said)) {
    wrong += "the child said nothing; ";
  }
  close(logger.report);
  waitpid(logger.child, nullptr, 0);
  if (said[0] != -1) wrong += "the child's copy of the load did not fail; ";
  if (said[1] != EBADF && said[1] != EISDIR) {
    wrong += std::string("the child's copy failed with ") + std::strerror(said[1]) + "; ";
  }
  if (said[2] != 1) wrong += "the child's copy of the load read or closed a file of the child's";
  if (logger.own_source >= 0) close(logger.own_source);
  return wrong;
}

TEST(LogHook, AChildForkedInTheLogFunctionHoldsNoneOfTheLoadAndKeepsItsOwnFiles) {
  // The tree is this process's, which removes it: a child whose table is
  // full, or that may open nothing, could not.
  temp_tree tree;
  EXPECT_EQ(fork_in_the_log_function(child_room::plenty, tree), "");
  // Where the child cannot open /dev/null, or anything at all.
  EXPECT_EQ(run_in_child([&] { return fork_in_the_log_function(child_room::table_full, tree); }),
            "")
      << "with the table full";
  const std::string system_full =
      run_in_child([&] { return fork_in_the_log_function(child_room::system_full, tree); });
  EXPECT_EQ(system_full, "") << "with the system's table full";
  const std::string without_dev_null = run_in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0) {
      return "skip";
    }
    return fork_in_the_log_function(child_room::no_dev_null, tree);
  });
  if (without_dev_null != "skip") {
    EXPECT_EQ(without_dev_null, "") << "without /dev/null";
  }
}

// A log function that keeps the message it was given until let go, as a
// host's logger blocked on a slow disk does.
struct held_log {
  std::atomic<bool> inside{false}, released{false}, finished{false};
};

extern "C" void hold_message(void *context, const char *) {
  auto &held = *static_cast<held_log *>(context);
  held.inside = true;
  while (!held.released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  held.finished = true;
}

// A load of ROOT on a thread of its own, once its message is held by
// HELD, set as the log function.
std::thread load_held(const std::string &root, held_log &held) {
  volinfo_set_log(hold_message, &held);
  std::thread loader([root] {
    volinfo vi{};
    loadvolinfo(root.c_str(), &vi);
    volinfo_free_texts(&vi);
  });
  while (!held.inside) std::this_thread::yield();
  return loader;
}

std::atomic<int> child_messages{0};

extern "C" void count_child_message(void *, const char *) {
  ++child_messages;
}

TEST(LogHook, ReplacingTheFunctionWaitsForItsCallsAndAChildForkedMeanwhileSetsItsOwn) {
  temp_tree tree;
  const std::string root = tree.make_volume("share", "ONE:1\n");
  // Twice: the calls of the function being replaced are counted apart from
  // those of the next, whichever replacement it is.
  for (int round = 0; round < 2; ++round) {
    held_log held;
    std::thread loader = load_held(root, held);
    std::atomic<bool> replaced{false};
    bool finished_when_replaced = false;
    std::thread replacer([&] {
      volinfo_set_log(nullptr, nullptr);
      finished_when_replaced = held.finished;
      replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(replaced) << "round " << round;

    // A child forked while the replacer waits has none of that wait: it
    // sets its own function, takes its messages, and replacements there
    // wait for the child's own calls alone.
    const pid_t child = fork();
    if (child == 0) {
      volinfo_set_log(count_child_message, nullptr);
      volinfo vi{};
      const int result = loadvolinfo(root.c_str(), &vi);
      // Two replacements at once both return, whichever the end of the
      // call wakes first: over and over, as that order is the threads'.
      // (ThreadSanitizer starts no thread in a child of a threaded process.)
      for (int again = 0; again < (under_thread_sanitizer ? 0 : 10); ++again) {
        held_log own;
        std::thread own_loader = load_held(root, own);
        std::thread own_replacer([] { volinfo_set_log(nullptr, nullptr); });
        std::thread other_replacer([] { volinfo_set_log(nullptr, nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        own.released = true;
        own_loader.join();
        own_replacer.join();
        other_replacer.join();
      }
      _exit(result == 0 && child_messages == 1 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(exit_status_within_deadline(child), 0) << "round " << round;

    held.released = true;
    replacer.join();
    loader.join();
    EXPECT_TRUE(finished_when_replaced) << "round " << round;
  }
}

}  // namespace
}  // namespace vinfo_test
