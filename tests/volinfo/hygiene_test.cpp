// What a long-lived server process keeps across many loads: its
// descriptors, its current directory, and children that inherit nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "limits.hpp"
#include "support/child_process.hpp"
#include "support/loaded_record.hpp"
#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"
#include "volinfo.hpp"
#include "volume_root.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

TEST(Hygiene, TenThousandLoadsLeaveDescriptorsAndTheCurrentDirectoryAsTheyWere) {
  temp_tree tree;
  tree.make_volume("good", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n");
  tree.make_dir("good/docs");
  tree.make_dir("no_settings/.AppleDesktop");
  tree.make_dir("dir_settings/.AppleDesktop/.volinfo");
  tree.make_volume("bad_lines", "FOO:bar\nADOUBLE_VER:v9\n");
  const std::string starts[] = {tree.path("good/docs"), tree.path("no_settings"),
                                tree.path("dir_settings"), tree.path("bad_lines"),
                                tree.path("missing/path")};
  const int descriptors = open_descriptor_count();
  const std::string directory = current_directory();

  int succeeded = 0;
  {
    stderr_capture messages;
    for (int i = 0; i < 10000; ++i) {
      vinfo::volume_settings volume(starts[i % 5], vinfo::charsets::register_them);
      succeeded += volume.loaded();
    }
  }
  EXPECT_EQ(succeeded, 4000);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  EXPECT_EQ(current_directory(), directory);
  // A server may have closed its standard input: a load's first
  // descriptor is then 0, and is let go as the others are.
  EXPECT_EQ(run_in_child([&]() -> std::string {
              const int before = open_descriptor_count();
              int loaded = 0;
              {
                // The capture's own descriptors first, so that 0 is the loads'.
                const stderr_capture quiet;
                close(STDIN_FILENO);
                for (int i = 0; i < 100; ++i) {
                  const vinfo::volume_settings volume(starts[i % 5],
                                                      vinfo::charsets::register_them);
                  loaded += volume.loaded();
                }
              }
              if (loaded != 40) return "with 0 free, " + std::to_string(loaded) + " of 40 loaded";
              if (open_descriptor_count() != before - 1) return "a descriptor is left open";
              return fcntl(STDIN_FILENO, F_GETFD) == -1 ? "" : "descriptor 0 is left open";
            }),
            "");
}

// The names of the files a process has open, one a line.
const char list_open_files[] = "for f in /proc/self/fd/*; do readlink \"$f\"; done; true";

TEST(Hygiene, AChildSpawnedDuringALoadInheritsNoneOfItsDescriptors) {
  temp_tree tree;
  const std::string settings =
      tree.make_volume("share", "CNIDBACKEND:dbd\n") + std::string(settings_file);
  lock_holder writer(settings, F_WRLCK);
  std::atomic<pid_t> tid{0};
  std::thread loader([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    const vinfo::volume_settings volume(tree.path("share"));
  });
  while (tid == 0) std::this_thread::yield();
  ASSERT_TRUE(wait_until_in_syscall(tid, SYS_fcntl));

  // The load holds the file open now ...
  bool open_here = false;
  for (const auto &fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    open_here = open_here || fs::read_symlink(fd.path(), ignored) == settings;
  }
  EXPECT_TRUE(open_here);
  // ... and a program started now has none of the load's descriptors:
  // neither the settings file nor a directory on the way to it.
  const program_result child = run_program({"/bin/sh", "-c", list_open_files});
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(child.out.find(tree.root()), std::string::npos) << child.out;

  writer.release();
  loader.join();
}

TEST(Hygiene, ALoadFromARemovedDirectoryLeavesTheProcessThere) {
  temp_tree tree;
  tree.make_volume("share", "CNIDBACKEND:dbd\n");
  const std::string doomed = tree.make_dir("doomed");
  const std::string before = current_directory();
  ASSERT_EQ(chdir(doomed.c_str()), 0);
  ASSERT_EQ(rmdir(doomed.c_str()), 0);

  const vinfo::volume_settings absolute(tree.path("share"));
  EXPECT_TRUE(absolute);
  // Nothing is left to find here, and the directory has no name to give:
  // no failure to tell.
  for (const char *start : {"./file", "."}) {
    load_outcome outcome;
    load(start, outcome);
    EXPECT_EQ(outcome.result, -1) << start;
    EXPECT_EQ(outcome.error, ENOENT) << start << ": " << std::strerror(outcome.error);
    EXPECT_EQ(outcome.messages, "") << start;
  }
  struct stat here {};
  ASSERT_EQ(stat(".", &here), 0);
  EXPECT_EQ(here.st_nlink, 0u) << "the process left the removed directory";
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(Hygiene, DirectoriesThatMayNotBeEnteredFailCleanly) {
  temp_tree tree;
  fs::permissions(tree.root(), fs::perms::all, fs::perm_options::add);
  tree.make_volume("vol", "CNIDBACKEND:dbd\n");
  // The unprivileged user loads it.
  fs::permissions(tree.path("vol/.AppleDesktop/.volinfo"), fs::perms::others_read,
                  fs::perm_options::add);
  tree.make_dir("vol/locked/inner");
  tree.make_dir("vol/here");
  // A marker that is a link into a place that may not be searched counts
  // as absent, as a dangling link does: the search goes on above it.
  tree.make_dir("vol/linked");
  tree.make_symlink(tree.path("vol/locked/inner"), "vol/linked/.AppleDesktop");
  tree.make_volume("unreadable", "CNIDBACKEND:dbd\n");
  tree.make_dir("vol/mine/inner");
  fs::permissions(tree.path("vol/locked"), fs::perms::none);
  fs::permissions(tree.path("unreadable/.AppleDesktop/.volinfo"), fs::perms::none);
  if (geteuid() == 0 && (chown(tree.path("vol/mine").c_str(), 65534, 65534) != 0 ||
                         chown(tree.path("vol/mine/inner").c_str(), 65534, 65534) != 0)) {
    GTEST_SKIP() << "cannot hand a directory to the unprivileged user";
  }

  const std::string failures = run_unprivileged([&tree]() -> std::string {
    std::string wrong;
    const auto expect = [&wrong](bool holds, const std::string &what) {
      if (!holds) wrong += what + "; ";
    };
    const auto cwd = [] { return fs::read_symlink("/proc/self/cwd").string(); };
    if (chdir(tree.path("vol/here").c_str()) != 0) return "cannot enter vol/here";
    for (const char *start : {"vol/locked/inner", "vol/locked"}) {
      stderr_capture messages;
      const vinfo::volume_settings volume(tree.path(start));
      expect(!volume && !volume.root_path(), std::string(start) + " fails without a root");
      expect(messages.finish().empty(), std::string(start) + " fails without a message");
      expect(cwd() == tree.path("vol/here"), std::string(start) + " keeps the directory");
    }
    {
      const vinfo::volume_settings volume(tree.path("vol/linked"));
      expect(volume && *volume.root_path() == tree.path("vol") + "/",
             "a marker linked into an unsearchable place is passed over");
    }
    // It could not be entered, so it has no name to give.
    char name[vinfo::path_buffer_size];
    std::strcpy(name, tree.path("vol/locked").c_str());
    expect(vinfo::make_path_absolute(name, sizeof name) == nullptr,
           "a directory that may not be entered is named");
    {
      stderr_capture messages;
      const vinfo::volume_settings volume(tree.path("unreadable"));
      expect(!volume, "an unreadable settings file fails the load");
      expect(messages.finish() == "error opening volinfo (" +
                                      tree.path("unreadable/.AppleDesktop/.volinfo") +
                                      "): Permission denied",
             "an unreadable settings file is reported");
    }
    // A load of an absolute path does not depend on the current directory,
    // not even on one the process may no longer search.
    if (chdir(tree.path("vol/mine").c_str()) != 0 || chmod(".", 0) != 0) {
      return wrong + "cannot lock vol/mine";
    }
    const vinfo::volume_settings volume(tree.path("vol"));
    expect(static_cast<bool>(volume), "a load from an unsearchable directory succeeds");
    expect(cwd() == tree.path("vol/mine"), "the unsearchable directory stays current");
    // A relative start below it cannot climb through it.  Asking the
    // directories above by name instead would not prove them the start's
    // ancestors (a user may exchange them meanwhile), so the load fails.
    if (chmod(tree.path("vol/mine").c_str(), 0700) != 0 ||
        chdir(tree.path("vol/mine/inner").c_str()) != 0) {
      return wrong + "cannot enter inner";
    }
    if (chmod("..", 0) != 0) return wrong + "cannot lock vol/mine again";
    stderr_capture messages;
    volinfo vi;
    errno = 0;
    const int result = loadvolinfo(".", &vi);
    const int error = errno;
    const bool rootless = vi.root_path == nullptr;
    volinfo_free_texts(&vi);
    expect(result == -1 && error == EACCES && rootless,
           "a relative start below an unsearchable directory fails with EACCES, errno " +
               std::to_string(error));
    expect(messages.finish().empty(), "and says nothing");
    return wrong;
  });
  if (failures == "skip") GTEST_SKIP() << "cannot drop root here";
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace vinfo_test
