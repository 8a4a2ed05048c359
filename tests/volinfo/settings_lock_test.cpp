// The shared lock a load holds on the settings file, against real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "busy_wait.hpp"
#include "limits.hpp"
#include "support/child_process.hpp"
#include "support/loaded_record.hpp"
#include "support/lock_holder.hpp"
#include "support/temp_tree.hpp"
#include "volinfo.h"

namespace vinfo_test {
namespace {

class SettingsLock : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tree.make_volume("share", "CNIDBACKEND:dbd\n");
    settings = root + std::string(settings_file);
  }

  void TearDown() override {
    if (loader.joinable()) loader.join();
  }

  // Starts a load of the volume on a thread of its own.
  void start_load() {
    loader = std::thread([this] {
      loader_tid = static_cast<pid_t>(syscall(SYS_gettid));
      load(root, outcome);
      done = true;
    });
    while (loader_tid == 0) std::this_thread::yield();
  }

  temp_tree tree;
  std::string root, settings;
  load_outcome outcome;
  std::thread loader;
  std::atomic<pid_t> loader_tid{0};
  std::atomic<bool> done{false};
};

TEST_F(SettingsLock, ALoadWaitsWhileAnotherProcessWrites) {
  lock_holder writer(settings, F_WRLCK);
  start_load();
  ASSERT_TRUE(wait_until_in_syscall(loader_tid, SYS_fcntl)) << "the load never asked for a lock";
  EXPECT_FALSE(done);
  writer.release();
  loader.join();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_STREQ(outcome.vi.cnid_backend, "dbd");
}

TEST_F(SettingsLock, ALoadReadsWhatTheWriterLeftWhenItLetGo) {
  // The writer makes the file longer, beyond one read of the loader's,
  // while the load waits: the load must read it to its new end.
  lock_holder writer(settings, F_WRLCK);
  start_load();
  ASSERT_TRUE(wait_until_in_syscall(loader_tid, SYS_fcntl));
  std::string longer;
  while (longer.size() < 3 * vinfo::read_buffer_size) longer += "CNIDBACKEND:dbd\n";
  tree.write_file("share/.AppleDesktop/.volinfo",
                  longer + "CNID_DBPATH:/var/db/written/while/the/load/waited\n");
  writer.release();
  loader.join();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_STREQ(outcome.vi.cnid_dbpath, "/var/db/written/while/the/load/waited");
}

TEST_F(SettingsLock, OtherReadersDoNotHoldALoadUp) {
  lock_holder reader(settings, F_RDLCK);
  start_load();
  for (int waited = 0; !done && waited < 10000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done) << "the load waited for a reader";
  reader.release();
  loader.join();
  EXPECT_EQ(outcome.result, 0);
}

extern "C" void ignore_signal(int) {}

TEST_F(SettingsLock, AnInterruptedWaitFailsTheLoadSilently) {
  struct sigaction interrupting {
  }, previous{};
  interrupting.sa_handler = ignore_signal;  // no SA_RESTART: the wait ends
  sigaction(SIGUSR1, &interrupting, &previous);
  const int descriptors = open_descriptor_count();

  lock_holder writer(settings, F_WRLCK);
  start_load();
  ASSERT_TRUE(wait_until_in_syscall(loader_tid, SYS_fcntl));
  pthread_kill(loader.native_handle(), SIGUSR1);
  loader.join();
  writer.release();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.error, EINTR);
  EXPECT_EQ(outcome.vi.root_path, root);
  EXPECT_EQ(outcome.vi.cnid_backend, nullptr);
  EXPECT_EQ(outcome.messages, "");
  EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(SettingsLock, ARecordLockOfTheLoadingProcessFailsTheLoadAtOnce) {
  // Waiting would be waiting for itself: the load's lock belongs to its
  // open file and so conflicts with its own process's record lock.
  const int own = open(settings.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(own, F_SETLK, &whole), 0);
  load(root, outcome);
  close(own);
  if (VOLINFO_POSIX_ONLY) {
    // A record lock does not conflict with its own process's.
    EXPECT_EQ(outcome.result, 0);
    return;
  }
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.error, EDEADLK);
  EXPECT_EQ(outcome.messages,
            "error reading volinfo (" + settings + "): Resource deadlock avoided");
}

class BoundedLockWait : public SettingsLock {
 protected:
  void TearDown() override {
    volinfo_set_lock_wait(-1);
    SettingsLock::TearDown();
  }
};

TEST_F(BoundedLockWait, ALoadGivesUpAfterTheBoundAndSaysSo) {
  lock_holder writer(settings, F_WRLCK);
  for (const int bound : {0, 200}) {
    volinfo_set_lock_wait(bound);
    const auto began = std::chrono::steady_clock::now();
    load(root, outcome);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(outcome.result, -1) << bound;
    EXPECT_EQ(outcome.error, ETIMEDOUT);
    EXPECT_EQ(outcome.messages, "error reading volinfo (" + settings + "): Connection timed out");
    EXPECT_GE(waited, std::chrono::milliseconds(bound));
    EXPECT_EQ(outcome.vi.cnid_backend, nullptr);
  }
}

TEST_F(BoundedLockWait, ALoadWithABoundGetsTheLockOnceTheWriterLetsGo) {
  volinfo_set_lock_wait(10000);
  lock_holder writer(settings, F_WRLCK);
  start_load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  writer.release();
  loader.join();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_STREQ(outcome.vi.cnid_backend, "dbd");
}

TEST_F(BoundedLockWait, AHandledSignalDoesNotEndTheWaitItsBoundDoes) {
  // A forking host handles SIGCHLD with SA_RESTART, so that no wait of its
  // own ends for a child's exit; the load's bounded wait must not either.
  struct sigaction restarting {
  }, previous{};
  restarting.sa_handler = ignore_signal;
  restarting.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &restarting, &previous);
  volinfo_set_lock_wait(2000);
  lock_holder writer(settings, F_WRLCK);
  start_load();
  for (int n = 0; n < 10; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pthread_kill(loader.native_handle(), SIGUSR1);
  }
  writer.release();
  loader.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(outcome.result, 0) << std::strerror(outcome.error);
  EXPECT_STREQ(outcome.vi.cnid_backend, "dbd");
}

// Takes a write lock of this process's own (a record lock) on LENGTH bytes
// of FILE from START; the descriptor that holds it.
int own_record_lock(const std::string &file, off_t start, off_t length) {
  const int own = open(file.c_str(), O_RDWR | O_CLOEXEC);
  struct flock part {};
  part.l_type = F_WRLCK;
  part.l_whence = SEEK_SET;
  part.l_start = start;
  part.l_len = length;
  return own >= 0 && fcntl(own, F_SETLK, &part) == 0 ? own : -1;
}

TEST_F(SettingsLock, ARecordLockOfTheLoadingProcessFailsTheLoadWhereverAndWheneverItIsTaken) {
  if (VOLINFO_POSIX_ONLY) GTEST_SKIP() << "a record lock does not conflict with its own process's";
  // The kernel names the locks in the way in the order their owners first
  // locked the file, not by where they lie: the process's own may come
  // after another's, below or above it, or be taken while the load waits
  // for the other's.  The load must fail at once (or, for the last, as
  // soon as the other lets go) rather than wait for itself.
  const struct {
    const char *order;
    bool own_first;
    off_t other_start, own_start;
    bool own_while_waiting;
  } orders[] = {
      {"own first", true, 100, 0, false},
      {"other's first, own below it", false, 100, 0, false},
      {"other's first, own above it", false, 0, 100, false},
      {"own taken while the load waits", false, 100, 0, true},
  };
  for (const auto &o : orders) {
    for (const int bound : {-1, 5000}) {
      const std::string what = std::string(o.order) + ", bound " + std::to_string(bound);
      volinfo_set_lock_wait(bound);
      int own = o.own_first ? own_record_lock(settings, o.own_start, 10) : -1;
      lock_holder other(settings, F_WRLCK, o.other_start, 10);
      if (!o.own_first && !o.own_while_waiting) own = own_record_lock(settings, o.own_start, 10);
      done = false;
      loader_tid = 0;
      start_load();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (o.own_while_waiting) {
        EXPECT_FALSE(done) << what << ": the load did not wait for the other's lock";
        own = own_record_lock(settings, o.own_start, 10);
        other.release();
        for (int waited = 0; waited < 100 && !done; ++waited) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      ASSERT_GE(own, 0) << what;
      const bool gave_up = done;
      // A load still waiting gets the lock once both let go.
      other.release();
      close(own);
      loader.join();
      EXPECT_TRUE(gave_up) << what << ": it waited for its own process";
      EXPECT_EQ(outcome.result, -1) << what;
      EXPECT_EQ(outcome.error, EDEADLK) << what;
    }
  }
  volinfo_set_lock_wait(-1);
}

TEST_F(SettingsLock, ALockTheKernelRefusesFailsTheLoadWithItsError) {
  // No lock memory (ENOLCK), forced by a seccomp filter on fcntl: with a
  // bound and without, the load fails and never passes for locked.
  for (const int bound : {-1, 1000}) {
    const std::string wrong = run_in_child([&]() -> std::string {
      volinfo_set_lock_wait(bound);
      if (!refuse_system_call(SYS_fcntl, ENOLCK)) return "skip";
      volinfo vi{};
      const int result = loadvolinfo(root.c_str(), &vi);
      const int error = errno;
      volinfo_free_texts(&vi);
      return result == -1 && error == ENOLCK ? "" : "the load returned " + std::to_string(result);
    });
    if (wrong == "skip") GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(wrong, "") << bound;
  }
}

TEST(BusyWait, OnlyALockInTheWayIsWaitedForAnyOtherErrorEndsTheWaitAtOnce) {
  // EAGAIN and EACCES are the two answers POSIX allows for a lock that
  // another holds; anything else (ENOLCK, EBADF, ...) will not go away.
  const struct {
    int error;
    vinfo::busy_wait_result result;
  } cases[] = {
      {EAGAIN, vinfo::busy_wait_result::timed_out},
      {EACCES, vinfo::busy_wait_result::timed_out},
      {ENOLCK, vinfo::busy_wait_result::failed},
  };
  for (const auto &c : cases) {
    int attempts = 0;
    const vinfo::busy_wait_result result = vinfo::wait_while_busy(
        20000000,
        [&] {
          ++attempts;
          errno = c.error;
          return false;
        },
        [](long long) {});
    EXPECT_EQ(result, c.result) << std::strerror(c.error);
    // A lock in the way is tried again; any other error is not.
    EXPECT_EQ(attempts > 1, c.result == vinfo::busy_wait_result::timed_out) << attempts;
  }
}

}  // namespace
}  // namespace vinfo_test
