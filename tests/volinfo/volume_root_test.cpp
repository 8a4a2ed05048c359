// Finding the volume root from paths inside (and outside) real volumes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "bounded_string.hpp"
#include "limits.hpp"
#include "support/child_process.hpp"
#include "support/temp_tree.hpp"
#include "volinfo.h"
#include "volume_root.hpp"

namespace vinfo_test {
namespace {

// The root found for START, or "(none)"; the current directory must be the
// same afterwards, whatever the outcome.
std::string root_for(const std::string &start) {
  const std::string before = current_directory();
  char buffer[vinfo::path_buffer_size];
  std::strcpy(buffer, start.c_str());
  const char *found = vinfo::find_volumeroot(buffer, sizeof buffer);
  EXPECT_EQ(current_directory(), before) << "after resolving " << start;
  return found ? std::string(found) : "(none)";
}

bool filesystem_root_has_marker() {
  struct stat status {};
  return stat("/.AppleDesktop", &status) == 0;
}

class VolumeRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (filesystem_root_has_marker()) GTEST_SKIP() << "this machine's / is a volume";
    volume = tree.make_volume("vol", "");
    tree.write_file("vol/docs/a.txt", "text");
    tree.make_dir("vol/docs/inner");
    nested = tree.make_dir("vol/nested") + "/";
    tree.write_file("vol/nested/.AppleDesktop", "a plain file marks a volume too");
    tree.write_file("vol/nested/x/file", "");
    other = tree.make_volume("other", "");
    tree.make_symlink("../vol/docs/a.txt", "other/link_to_file");
    tree.make_symlink("../vol/docs", "links/to_docs");
    tree.make_dir("plain/dir");
  }

  temp_tree tree;
  std::string volume, nested, other;
};

TEST_F(VolumeRoot, AbsoluteStartsFindTheNearestMarkerAtOrAbove) {
  const struct {
    const char *start;
    const std::string &expected;
  } cases[] = {
      {"vol/docs/a.txt", volume},  // a file starts in its directory
      {"vol/docs", volume},        // a directory starts in itself
      {"vol/docs/", volume},
      {"vol", volume},  // the root itself
      {"vol/docs/inner/../../docs/./a.txt", volume},
      {"vol/nested/x/file", nested},  // the nearest marker wins
      {"vol/nested", nested},
      {"links/to_docs", volume},  // linked directories resolve
      {"links/to_docs/a.txt", volume},
      {"other/link_to_file", other},  // a final link to a file is not followed
      // Dots and slashes give the same, canonical name.
      {"vol/docs/inner/..", volume},
      {"vol/docs/inner/../", volume},
      {"vol/docs/.", volume},
      {"vol/docs/./", volume},
      {"vol/docs//inner", volume},
      {"vol/docs/inner/.././/", volume},
  };
  for (const auto &c : cases) EXPECT_EQ(root_for(tree.path(c.start)), c.expected) << c.start;
  // A name that begins with two slashes names the same directory.
  EXPECT_EQ(root_for("/" + tree.path("vol/docs")), volume);
  EXPECT_EQ(root_for("//" + tree.path("vol/docs/inner") + "//"), volume);
}

TEST_F(VolumeRoot, RelativeStartsResolveAgainstTheCurrentDirectory) {
  const std::string before = current_directory();
  ASSERT_EQ(chdir(tree.path("vol/docs").c_str()), 0);
  EXPECT_EQ(root_for("./a.txt"), volume);
  EXPECT_EQ(root_for("inner"), volume);
  EXPECT_EQ(root_for("."), volume);
  EXPECT_EQ(root_for("../nested/x/file"), nested);
  // A bare file name has no directory part to start from.
  EXPECT_EQ(root_for("a.txt"), "(none)");
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(VolumeRoot, FailsWithoutAVolume) {
  EXPECT_EQ(root_for(tree.path("vol/missing")), "(none)");
  EXPECT_EQ(root_for(tree.path("plain/dir")), "(none)");
  EXPECT_EQ(root_for(""), "(none)");
}

TEST_F(VolumeRoot, EveryKindOfMarkerEntryCountsButADanglingLink) {
  const std::string outer = tree.make_volume("kinds", "");
  tree.make_dir("kinds/dir/.AppleDesktop");
  tree.write_file("kinds/file/.AppleDesktop", "");
  tree.make_symlink("../dir", "kinds/link_to_dir/.AppleDesktop");
  tree.make_symlink("../file/.AppleDesktop", "kinds/link_to_file/.AppleDesktop");
  tree.make_dir("kinds/fifo");
  ASSERT_EQ(mkfifo(tree.path("kinds/fifo/.AppleDesktop").c_str(), 0600), 0);
  tree.make_symlink("nowhere", "kinds/dangling/.AppleDesktop");

  for (const char *kind : {"dir", "file", "link_to_dir", "link_to_file", "fifo"}) {
    const std::string start = tree.path(std::string("kinds/") + kind);
    EXPECT_EQ(root_for(start), start + "/") << kind;
  }
  EXPECT_EQ(root_for(tree.path("kinds/dangling")), outer);
}

TEST_F(VolumeRoot, ACandidateNameThatDoesNotFitIsNeverTested) {
  // A directory so deep that "/.AppleDesktop" fits behind its name only in
  // part; an entry with the cut name must not pass for the marker.
  const std::string deep = tree.make_deep_dir("vol", 4088);
  const std::size_t kept = vinfo::path_buffer_size - 1 - 4088 - 1;
  tree.write_file(deep + "/" + std::string(".AppleDesktop").substr(0, kept), "");

  EXPECT_EQ(root_for(tree.path(deep)), volume);
}

TEST_F(VolumeRoot, AResolvedNameLongerThanTheCallersBufferFails) {
  char small[16];
  std::strcpy(small, "/");
  ASSERT_NE(vinfo::make_path_absolute(small, sizeof small), nullptr);
  EXPECT_STREQ(small, "/");

  // Each spelling of vol/docs: plain, with a trailing slash, dotted,
  // through a link.  The buffer
  // is larger than SIZE says; nothing may be written past SIZE bytes.
  const std::string docs = tree.path("vol/docs");
  const std::size_t marker_room = std::strlen("/.AppleDesktop");
  for (const std::string &start :
       {docs, docs + "/", tree.path("vol/docs/inner/.."), tree.path("links/to_docs")}) {
    const auto resolve = [&start](char *(*resolver)(char *, std::size_t), std::size_t size,
                                  std::string &result) {
      char buffer[vinfo::path_buffer_size + 64];
      std::memset(buffer, '#', sizeof buffer);
      std::strcpy(buffer, start.c_str());
      const char *found = resolver(buffer, size);
      result = found ? std::string(found) : "(none)";
      const std::size_t untouched_from = std::max(size, start.size() + 1);
      return std::string(buffer + untouched_from, 8) == "########";
    };
    std::string result;
    EXPECT_TRUE(resolve(vinfo::make_path_absolute, docs.size(), result)) << start;
    EXPECT_EQ(result, "(none)") << start;
    EXPECT_TRUE(resolve(vinfo::make_path_absolute, docs.size() + 1, result)) << start;
    EXPECT_EQ(result, docs) << start;
    // The root is found where its candidate marker fits.
    const std::size_t fits = volume.size() + marker_room;
    EXPECT_TRUE(resolve(vinfo::find_volumeroot, fits - 1, result)) << start;
    EXPECT_EQ(result, "(none)") << start;
    EXPECT_TRUE(resolve(vinfo::find_volumeroot, fits, result)) << start;
    EXPECT_EQ(result, volume) << start;
  }
}

TEST_F(VolumeRoot, AStartIsNamedHoweverSpelledOrRefusedWhenItsNameDoesNotFit) {
  // Dotted starts are named by the kernel, for a writer (links refused)
  // as for a reader; a name without room fails, giving no descriptor.
  const std::string docs = tree.path("vol/docs");
  const std::string dotted = docs + "/inner/..";
  const struct {
    std::string start;
    vinfo::start_links links;
    std::size_t size;
    const char *name;  // nullptr: refused
  } cases[] = {
      {"/..", vinfo::start_links::refuse, vinfo::path_buffer_size, "/"},
      {"/..", vinfo::start_links::follow, vinfo::path_buffer_size, "/"},
      {dotted, vinfo::start_links::refuse, vinfo::path_buffer_size, docs.c_str()},
      {dotted, vinfo::start_links::follow, vinfo::path_buffer_size, docs.c_str()},
      {dotted, vinfo::start_links::refuse, docs.size(), nullptr},
      {dotted, vinfo::start_links::follow, docs.size(), nullptr},
      {dotted, vinfo::start_links::follow, docs.size() + 1, docs.c_str()},
  };
  for (const auto &c : cases) {
    char name[vinfo::path_buffer_size];
    errno = 0;
    const int dir = vinfo::open_and_name_start(c.start.c_str(), name, c.size, c.links);
    const std::string row = c.start + " in " + std::to_string(c.size);
    if (c.name == nullptr) {
      EXPECT_EQ(dir, -1) << row;
      EXPECT_EQ(errno, ENAMETOOLONG) << row;
      continue;
    }
    EXPECT_GE(dir, 0) << row << ": " << std::strerror(errno);
    if (dir >= 0) {
      EXPECT_STREQ(name, c.name) << row;
      close(dir);
    }
  }
}

TEST_F(VolumeRoot, WithOneDescriptorToSpareItSaysSoAndNotThatTheVolumeMoved) {
  const std::string docs = tree.path("vol/docs");
  EXPECT_EQ(run_in_child([&]() -> std::string {
              struct rlimit limit {};
              getrlimit(RLIMIT_NOFILE, &limit);
              limit.rlim_cur = 64;
              if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "cannot lower the limit";
              int last = -1;
              for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) last = fd;
              close(last);
              char root[vinfo::path_buffer_size];
              std::size_t levels = 0;
              const int found = vinfo::open_volume_root(docs.c_str(), root, sizeof root, &levels);
              if (found >= 0) return "found with one descriptor to spare";
              return std::string(std::strerror(errno));
            }),
            std::strerror(EMFILE));
}

#if !VOLINFO_POSIX_ONLY
TEST_F(VolumeRoot, WhatOpenedAsDescriptor0IsTakenWhateverErrnoSaidBefore) {
  const std::string docs = tree.path("vol/docs");
  EXPECT_EQ(run_in_child([&]() -> std::string {
              close(STDIN_FILENO);
              errno = ENOSYS;
              const int dir = vinfo::open_directory_without_links(docs.c_str(), O_RDONLY);
              return dir == 0 ? std::string() : "opened as " + std::to_string(dir);
            }),
            "");
}
#endif

TEST(BoundedString, ACopyOfExactlyTheBuffersSizeIsCutWithinIt) {
  for (const std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{9}}) {
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    const std::string text(length, 'a');
    EXPECT_EQ(vinfo::bounded_copy(buffer, text.c_str(), 8), length);
    EXPECT_EQ(std::string(buffer), text.substr(0, 7)) << length;
    EXPECT_EQ(buffer[8], '#') << "written past the buffer for " << length;
  }
}

TEST_F(VolumeRoot, AMarkerLinkedToAPlainFileFailsTheLoadAndClosesNothingOfTheHosts) {
  // The marker counts, but leads to no directory to hold settings; the
  // load must not take that for descriptor 0, the host's own.
  tree.write_file("a_file", "not settings\n");
  const std::string linked = tree.make_dir("vol/to_file") + "/";
  tree.make_symlink("../../a_file", "vol/to_file/.AppleDesktop");
  EXPECT_EQ(run_in_child([&]() -> std::string {
              const int own = open("/dev/null", O_RDONLY);
              if (own < 0 || dup2(own, STDIN_FILENO) != STDIN_FILENO) return "no descriptor 0";
              volinfo vi{};
              const int result = loadvolinfo(linked.c_str(), &vi);
              const int error = errno;
              volinfo_free_texts(&vi);
              std::string wrong;
              if (result != -1 || error != ENOTDIR) wrong += std::strerror(error);
              if (fcntl(STDIN_FILENO, F_GETFD) == -1) wrong += "; descriptor 0 was closed";
              return wrong;
            }),
            "");
}

TEST_F(VolumeRoot, ALoadThroughALinkedMarkerNamesTheVolumeAndNotWhereItLeads) {
  const std::string linked = tree.make_dir("vol/linked") + "/";
  tree.write_file("store/.volinfo", "CNIDBACKEND:dbd\n");
  tree.make_symlink("../../store", "vol/linked/.AppleDesktop");
  volinfo vi{};
  ASSERT_EQ(loadvolinfo(linked.c_str(), &vi), 0) << std::strerror(errno);
  EXPECT_STREQ(vi.root_path, linked.c_str());
  EXPECT_STREQ(vi.cnid_backend, "dbd");
  volinfo_free_texts(&vi);
}

TEST_F(VolumeRoot, ADirectoryNamedLikeARemovedOneIsStillThere) {
  // The kernel names a removed directory with " (deleted)" behind its
  // last name; a directory may really be named so.
  const std::string named = tree.make_dir("vol/x (deleted)");
  EXPECT_EQ(root_for(named), volume);
  char buffer[vinfo::path_buffer_size];
  std::strcpy(buffer, (named + "/.").c_str());
  EXPECT_STREQ(vinfo::make_path_absolute(buffer, sizeof buffer), named.c_str());
  // A removed one is gone, though.
  const std::string before = current_directory();
  const std::string doomed = tree.make_dir("vol/doomed");
  ASSERT_EQ(chdir(doomed.c_str()), 0);
  ASSERT_EQ(rmdir(doomed.c_str()), 0);
  std::strcpy(buffer, ".");
  const bool named_removed = vinfo::make_path_absolute(buffer, sizeof buffer) != nullptr;
  std::strcpy(buffer, ".");
  const bool found_root = vinfo::find_volumeroot(buffer, sizeof buffer) != nullptr;
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_FALSE(named_removed);
  EXPECT_FALSE(found_root);
}

TEST_F(VolumeRoot, TheStartingDirectoryNeedNotHaveAName) {
  // A removed starting directory has no name to return to by, only the
  // descriptor held open.
  const std::string before = current_directory();
  const std::string doomed = tree.make_dir("doomed");
  ASSERT_EQ(chdir(doomed.c_str()), 0);
  ASSERT_EQ(rmdir(doomed.c_str()), 0);
  char buffer[vinfo::path_buffer_size];
  std::strcpy(buffer, tree.path("vol/docs/a.txt").c_str());
  EXPECT_STREQ(vinfo::find_volumeroot(buffer, sizeof buffer), volume.c_str());
  struct stat here {};
  ASSERT_EQ(stat(".", &here), 0);
  EXPECT_EQ(here.st_nlink, 0u) << "the process is back in the removed directory";
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(VolumeRootFarAbove, ALoadClimbsToItsSettingsFromFarBelow) {
  // One relative name of "../" climbs at most 1301 levels, and one with
  // the settings file's name behind at most 1357: depths around those, and
  // one that needs two such names (as deep as a path can name).
  temp_tree tree;
  tree.make_volume("vol", "CNIDBACKEND:far\n");
  std::string start = tree.path("vol");
  std::size_t depth = 0;
  for (const std::size_t wanted : {1301u, 1302u, 1358u, 1362u, 2030u}) {
    for (; depth < wanted; ++depth) {
      start += "/a";
      ASSERT_EQ(mkdir(start.c_str(), 0755), 0);
    }
    volinfo vi;
    ASSERT_EQ(loadvolinfo(start.c_str(), &vi), 0) << depth;
    EXPECT_STREQ(vi.root_path, (tree.path("vol") + "/").c_str()) << depth;
    EXPECT_STREQ(vi.cnid_backend, "far") << depth;
    volinfo_free_texts(&vi);
  }
}

// Inside a chroot whose top holds the marker: what the file-system root
// gives.  Runs in a child process, which reports one word per start path.
std::string roots_inside_chroot(const std::string &new_root) {
  return run_in_child([&new_root]() -> std::string {
    if (chroot(new_root.c_str()) != 0 &&
        (unshare(CLONE_NEWUSER) != 0 || chroot(new_root.c_str()) != 0)) {
      return "skip";
    }
    if (chdir("/") != 0) return "chdir failed";
    std::string words;
    for (const char *start : {"/", "/sub", "/sub/file", "/file_at_top"}) {
      char buffer[vinfo::path_buffer_size];
      std::strcpy(buffer, start);
      const char *found = vinfo::find_volumeroot(buffer, sizeof buffer);
      words += std::string(found ? found : "(none)") + " ";
    }
    return words;
  });
}

TEST(VolumeRootAtFilesystemRoot, IsNamedWithOneSlash) {
  temp_tree tree;
  tree.make_dir(".AppleDesktop");
  tree.write_file("sub/file", "");
  tree.write_file("file_at_top", "");
  const std::string words = roots_inside_chroot(tree.root());
  if (words == "skip") GTEST_SKIP() << "cannot chroot here";
  // A file right below the root has an empty directory part and fails.
  EXPECT_EQ(words, "/ / / (none) ");
}

}  // namespace
}  // namespace vinfo_test
