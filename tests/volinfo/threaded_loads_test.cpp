// Loads from several threads at once, and loads while someone renames
// directories inside the volume: each gets its own volume's settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"
#include "support/thread_sanitizer.hpp"
#include "volinfo.hpp"

namespace vinfo_test {
namespace {

constexpr std::size_t loader_threads = 4;
constexpr std::size_t loads_per_thread = 2500;

extern "C" void count_message(void *context, const char *) {
  static_cast<std::atomic<int> *>(context)->fetch_add(1);
}

TEST(ThreadedLoads, EachThreadGetsItsOwnVolumeAndTheCurrentDirectoryNeverMoves) {
  temp_tree tree;
  std::vector<std::string> starts, roots;
  for (std::size_t n = 0; n < loader_threads; ++n) {
    const std::string name = "vol" + std::to_string(n);
    roots.push_back(
        tree.make_volume(name, "CNID_DBPATH:/db/" + name + "\nNO_SUCH_KEY:x\n" +
                                   (n % 2 ? "VOLUME_OPTS:READONLY \n" : "VOLUME_OPTS:\n")));
    starts.push_back(tree.make_dir(name + "/deep/er"));
  }
  const std::string directory = current_directory();
  std::atomic<bool> loading{true};
  std::atomic<int> moved{0}, messages{0};

  // Watches the current directory for as long as loads run.
  std::thread watcher([&] {
    char seen[4096];
    while (loading) {
      if (getcwd(seen, sizeof seen) == nullptr || directory != seen) ++moved;
      std::this_thread::yield();
    }
  });
  // Takes the messages and gives them back, over and over, while loads run.
  std::thread log_switcher([&] {
    while (loading) {
      volinfo_set_log(count_message, &messages);
      std::this_thread::yield();
      volinfo_set_log(nullptr, nullptr);
    }
  });
  std::vector<std::string> wrong(loader_threads);
  std::vector<std::thread> loaders;
  stderr_capture standard_error;
  for (std::size_t n = 0; n < loader_threads; ++n) {
    loaders.emplace_back([&, n] {
      for (std::size_t i = 0; i < loads_per_thread && wrong[n].empty(); ++i) {
        const vinfo::volume_settings volume(starts[n]);
        const bool read_only = (volume.record().volume_options & VOL_OPT_READONLY) != 0;
        if (!volume || volume.root_path() != roots[n] ||
            volume.cnid_dbpath() != "/db/vol" + std::to_string(n) || read_only != (n % 2 == 1)) {
          wrong[n] = "load " + std::to_string(i) + " of vol" + std::to_string(n) + " got " +
                     std::string(volume.root_path().value_or("(none)"));
        }
      }
    });
  }
  for (std::thread &loader : loaders) loader.join();
  loading = false;
  watcher.join();
  log_switcher.join();
  const std::string written = standard_error.finish();

  for (const std::string &w : wrong) EXPECT_EQ(w, "");
  EXPECT_EQ(moved, 0) << "the current directory changed while loads ran";
  EXPECT_EQ(current_directory(), directory);
  // Every message went to exactly one place.
  const std::string one = "unknown volume information: NO_SUCH_KEY, x";
  std::size_t on_stderr = 0;
  for (std::size_t at = 0; (at = written.find(one, at)) != std::string::npos; at += one.size()) {
    ++on_stderr;
  }
  EXPECT_EQ(on_stderr + static_cast<std::size_t>(messages.load()),
            loader_threads * loads_per_thread);
}

TEST(ThreadedLoads, AThreadWithADescriptorTableOfItsOwnGetsItsOwnVolume) {
  // A host's thread that has a descriptor table of its own (unshare) opens
  // the same numbers as the rest of the process does meanwhile.  The
  // process's other threads hold another volume's directories and settings
  // under the numbers the load will use: the load must name what it read,
  // not what those numbers are in the process's table.
  if (VOLINFO_POSIX_ONLY) GTEST_SKIP() << "names open files by realpath, not by descriptor";
  if (under_thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer knows one descriptor table per process";
  temp_tree tree;
  const std::string mine = tree.make_volume("mine", "CNID_DBPATH:mine\n");
  const std::string other = tree.make_volume("other", "CNID_DBPATH:other\n");
  const std::string start = tree.make_dir("mine/deep");
  std::string root, settings;
  std::mutex step;
  std::condition_variable turned;
  int stage = 0;
  std::thread loader([&] {
    const bool unshared = unshare(CLONE_FILES) == 0;
    {
      std::unique_lock<std::mutex> lock(step);
      stage = unshared ? 1 : -1;
      turned.notify_all();
      turned.wait(lock, [&] { return stage == 2; });
    }
    const vinfo::volume_settings volume(start);
    root = volume.root_path().value_or("(none)");
    settings = volume.cnid_dbpath().value_or("(none)");
  });
  std::vector<int> held;
  {
    std::unique_lock<std::mutex> lock(step);
    turned.wait(lock, [&] { return stage != 0; });
    if (stage == 1) {
      const std::string names[] = {other, other + ".AppleDesktop",
                                   other + ".AppleDesktop/.volinfo"};
      for (int n = 0; n < 16; ++n) held.push_back(open(names[n % 3].c_str(), O_RDONLY | O_CLOEXEC));
    }
    stage = 2;
    turned.notify_all();
  }
  loader.join();
  for (const int fd : held) close(fd);
  if (held.empty()) GTEST_SKIP() << "unshare(CLONE_FILES) is refused here";
  EXPECT_EQ(root, mine);
  EXPECT_EQ(settings, "mine");
}

TEST(ThreadedLoads, ThreadsReadingOneFileEachHoldTheirLockWhileAnotherProcessRewritesIt) {
  // A host's threads load the same read-only volume while a writer in
  // another process rewrites its settings in place under its write lock,
  // the READONLY line last.  A load that read while the writer wrote would
  // miss it: each thread's shared lock must hold, whatever the other
  // threads take and let go.
  if (VOLINFO_POSIX_ONLY) {
    GTEST_SKIP() << "needs open-file-description locks: POSIX record locks belong to the process";
  }
  temp_tree tree;
  std::string settings;
  for (int line = 0; line < 300; ++line) settings += "# a line the loader passes over\n";
  settings += "VOLUME_OPTS:READONLY \n";
  const std::string root = tree.make_volume("shared", settings);
  const std::string file = root + ".AppleDesktop/.volinfo";
  const repeating_child writer(
      [&] {
        static const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &range) != 0) _exit(1);
        const std::size_t half = settings.size() / 2;
        if (ftruncate(fd, 0) != 0 || pwrite(fd, settings.data(), half, 0) < 0) _exit(1);
        usleep(20);
        if (pwrite(fd, settings.data() + half, settings.size() - half, static_cast<off_t>(half)) <
            0) {
          _exit(1);
        }
        range.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &range);
      },
      false);
  constexpr int threads = 8, loads = 1500;
  std::atomic<int> writable{0};
  std::vector<std::thread> loaders;
  for (int n = 0; n < threads; ++n) {
    loaders.emplace_back([&] {
      for (int i = 0; i < loads; ++i) {
        const vinfo::volume_settings volume(root);
        if (!volume || (volume.volume_options() & VOL_OPT_READONLY) == 0) ++writable;
      }
    });
  }
  for (std::thread &loader : loaders) loader.join();
  EXPECT_EQ(writable, 0) << "of " << threads * loads << " loads, these served the volume writable";
}

TEST(RenameRace, ARootAndItsSettingsComeFromOneDirectory) {
  // The volume "sub" keeps changing places with "swap", a link to the
  // volume "outside"; both hold the start's inner directory.  Whatever name
  // the volume "sub" has when it is found, a load must read its own
  // settings, never those behind the link that took its name meanwhile.
  temp_tree tree;
  tree.make_volume("area/sub", "CNID_DBPATH:sub\n");
  const std::string outside = tree.make_volume("outside", "CNID_DBPATH:outside\n");
  tree.make_dir("area/sub/inner");
  tree.make_dir("outside/inner");
  tree.make_symlink("../outside", "area/swap");
  const std::string sub_names[] = {tree.path("area/sub") + "/", tree.path("area/swap") + "/"};
  const std::string start = tree.path("area/sub/inner");

  const pid_t exchanger = fork();
  ASSERT_GE(exchanger, 0);
  if (exchanger == 0) {
    const std::string a = tree.path("area/sub"), b = tree.path("area/swap");
    for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  }
  int from_sub = 0, from_outside = 0;
  std::string wrong;
  {
    stderr_capture messages;  // failed loads say why; that is not the point here
    for (int i = 0; i < 5000 && wrong.empty(); ++i) {
      const vinfo::volume_settings volume(start);
      if (!volume) continue;
      const std::string root(volume.root_path().value_or(""));
      const std::string settings(volume.cnid_dbpath().value_or(""));
      if ((root == sub_names[0] || root == sub_names[1]) && settings == "sub") {
        ++from_sub;
      } else if (root == outside && settings == "outside") {
        ++from_outside;
      } else {
        wrong = "root " + root + " with the settings of " + settings;
      }
    }
  }
  kill(exchanger, SIGKILL);
  waitpid(exchanger, nullptr, 0);
  EXPECT_EQ(wrong, "");
  std::printf("loads that returned 0: %d from sub, %d through the link\n", from_sub, from_outside);
}

TEST(RenameRace, AHostWithAUsersRightsNeverTakesAForgedDirectoryForTheRoot) {
  // The host runs with the rights of the user who owns the tree.  She
  // makes the start's parent "a" unsearchable, so that the climb from the
  // start is refused, having put "forged", with settings of her own, in
  // its place.  A load may fail, but never read the forged settings:
  // "forged" is no ancestor of the start.
  temp_tree tree;
  chmod(tree.root().c_str(), 0755);
  tree.make_volume("top/vol", "CNID_DBPATH:real\n");
  // A deep start: its climb takes a while before it reaches "a".
  std::string below_a = "top/vol/a";
  for (int level = 0; level < 16; ++level) below_a += "/d";
  tree.make_dir(below_a);
  tree.make_volume("top/forged", "CNID_DBPATH:forged\n");
  const std::string top = tree.path("top");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(top.c_str(), 65534, 65534), 0);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(top)) {
      ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
    }
  }
  const std::string a = tree.path("top/vol/a"), forged = tree.path("top/forged");
  const std::string start = tree.path(below_a);
  const repeating_child attacker(
      [&] {
        // "a" is named "forged" meanwhile.
        renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, forged.c_str(), RENAME_EXCHANGE);
        chmod(forged.c_str(), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        chmod(forged.c_str(), 0755);
        renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, forged.c_str(), RENAME_EXCHANGE);
        // Long enough in place for loads to open the start.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      },
      true);
  const std::string said = run_unprivileged([&]() -> std::string {
    int real = 0, refused = 0, failed = 0;
    stderr_capture messages;  // failed loads say why; that is not the point here
    for (int i = 0; i < 20000; ++i) {
      volinfo vi;
      errno = 0;
      const int result = loadvolinfo(start.c_str(), &vi);
      const std::string settings = vi.cnid_dbpath != nullptr ? vi.cnid_dbpath : "";
      volinfo_free_texts(&vi);
      if (result == 0 && settings == "forged") return "a load read the forged settings";
      if (result == 0) {
        ++real;
      } else if (errno == EACCES) {
        ++refused;
      } else {
        ++failed;
      }
    }
    messages.finish();
    std::printf("loads: %d real, %d refused (EACCES), %d failed otherwise\n", real, refused,
                failed);
    std::fflush(stdout);
    return "";
  });
  if (said == "skip") GTEST_SKIP() << "cannot drop root here";
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace vinfo_test
