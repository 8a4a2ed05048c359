// What a load gives when it cannot do its work: the result, the message and
// what the record holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#if !VOLINFO_POSIX_ONLY
#include <linux/openat2.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/failing_strdup.h"
#include "support/loaded_record.hpp"
#include "support/record_fields.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Every member of VI, compared as it is: pointers as pointers.
auto members(const volinfo &vi) {
  return std::make_tuple(vi.reserved, vi.root_path, vi.volume_options, vi.casefold, vi.cnid_backend,
                         vi.cnid_dbpath, vi.volume_codepage, vi.volume_charset, vi.mac_codepage,
                         vi.mac_charset, vi.adouble_version, vi.adouble_path, vi.cnid_dbd_host,
                         vi.cnid_dbd_port);
}

TEST(LoadFailures, AbsentArgumentsLeaveTheRecordUntouched) {
  volinfo vi;
  std::memset(&vi, 0x5A, sizeof vi);
  const volinfo untouched = vi;
  errno = 0;
  EXPECT_EQ(loadvolinfo(nullptr, &vi), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_TRUE(members(vi) == members(untouched));
  errno = 0;
  EXPECT_EQ(loadvolinfo("/", nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(LoadFailures, WithoutAVolumeTheRecordIsClearedAndNothingIsSaid) {
  temp_tree tree;
  tree.write_file("plain/file", "");
  // Starts whose status cannot be taken, inside a volume: a path through a
  // regular file, and a link to one.
  tree.make_volume("share", "CNIDBACKEND:dbd\n");
  tree.write_file("share/a.txt", "");
  tree.make_symlink("a.txt/", "share/through_a_file");
  const std::string too_long = "/" + std::string(5000, 'x');
  const std::pair<std::string, int> starts[] = {{tree.path("plain/file"), ENOENT},
                                                {tree.path("missing"), ENOENT},
                                                {too_long, ENAMETOOLONG},
                                                {tree.path("share/a.txt/"), ENOTDIR},
                                                {tree.path("share/a.txt/x"), ENOTDIR},
                                                {tree.path("share/through_a_file"), ENOTDIR}};
  for (const auto &[path, error] : starts) {
    const int descriptors = open_descriptor_count();
    load_outcome outcome;
    load(path, outcome);
    EXPECT_EQ(outcome.result, -1) << path;
    EXPECT_EQ(outcome.error, error) << path << ": " << std::strerror(outcome.error);
    EXPECT_EQ(outcome.vi.root_path, nullptr);
    EXPECT_EQ(fields_of(outcome.vi), record_fields{});
    EXPECT_EQ(outcome.messages, "");
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }
}

TEST(LoadFailures, AMissingSettingsFileIsReportedWithItsFullName) {
  temp_tree tree;
  const std::string root = tree.make_dir("share") + "/";
  tree.make_dir("share/.AppleDesktop");
  load_outcome outcome;
  load(root, outcome);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.vi.root_path, root);
  EXPECT_EQ(fields_of(outcome.vi), record_fields{});
  EXPECT_EQ(outcome.messages, "error opening volinfo (" + root +
                                  ".AppleDesktop/.volinfo): No such file or directory");
  EXPECT_EQ(outcome.error, ENOENT);
}

TEST(LoadFailures, ASettingsFileNameThatDoesNotFitIsNotCut) {
  // The root's name fits with its marker but not with the settings file's
  // name; a file named like the cut text must not be read instead.
  temp_tree tree;
  const std::string deep = tree.make_deep_dir("", 4075);
  const std::string root = tree.path(deep) + "/";
  tree.write_file(deep + "/.AppleDesktop/.voli", "CNIDBACKEND:decoy\n");
  load_outcome outcome;
  load(tree.path(deep), outcome);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.vi.root_path, root);
  EXPECT_EQ(outcome.vi.cnid_backend, nullptr);
  EXPECT_EQ(outcome.messages,
            "error opening volinfo (" + root + ".AppleDesktop/.volinfo): File name too long");
  EXPECT_EQ(outcome.error, ENAMETOOLONG);
}

TEST(LoadFailures, NamesAtTheBordersOfTheBuffer) {
  // The root's name, and the settings file's behind it, either fit in the
  // 4096-byte buffer whole or are not used: the settings file's name fits
  // up to a root of 4072 bytes, the marker's up to 4081.
  temp_tree tree;
  const std::string outer = tree.make_volume("vol", "CNIDBACKEND:outer\n");
  const struct {
    std::size_t root_length;
    int result;
    int error;
  } borders[] = {{4072, 0, 0}, {4073, -1, ENAMETOOLONG}, {4081, -1, ENAMETOOLONG}, {4082, 0, 0}};
  for (const auto &border : borders) {
    const std::string under = "vol/" + std::to_string(border.root_length);
    const std::string deep = tree.path(tree.make_deep_dir(under, border.root_length));
    if (border.root_length == 4072) {
      tree.write_file(deep.substr(tree.root().size() + 1) + "/.AppleDesktop/.volinfo",
                      "CNIDBACKEND:deep\n");
    } else if (border.root_length < 4082) {
      tree.make_dir(deep.substr(tree.root().size() + 1) + "/.AppleDesktop");
    } else {
      tree.make_deep_dir(under, border.root_length, ".AppleDesktop");  // too long to name
    }
    load_outcome outcome;
    load(deep, outcome);
    EXPECT_EQ(outcome.result, border.result) << border.root_length;
    if (border.result != 0) {
      EXPECT_EQ(outcome.error, border.error) << border.root_length;
    }
    if (border.root_length == 4082) {
      // Its marker cannot be named: the volume around it is found.
      EXPECT_EQ(outcome.vi.root_path, outer);
      EXPECT_STREQ(outcome.vi.cnid_backend, "outer");
    } else {
      EXPECT_EQ(outcome.vi.root_path, deep + "/") << border.root_length;
    }
  }
  // A start of 4095 bytes fits; one more (the same directory with a slash
  // behind) is refused rather than cut.
  const std::string start = tree.path(tree.make_deep_dir("vol/start", 4095));
  load_outcome fits;
  load(start, fits);
  EXPECT_EQ(fits.result, 0);
  EXPECT_EQ(fits.vi.root_path, outer);
  load_outcome too_long;
  load(start + "/", too_long);
  EXPECT_EQ(too_long.result, -1);
  EXPECT_EQ(too_long.error, ENAMETOOLONG);
  EXPECT_EQ(too_long.vi.root_path, nullptr);
}

class FailedCopies : public ::testing::Test {
 protected:
  void TearDown() override { vinfo_test_fail_strdup_call(0); }
  temp_tree tree;
};

TEST_F(FailedCopies, NoCopyOfTheRootFailsTheLoad) {
  tree.make_volume("share", "MAC_CHARSET:MAC_ROMAN\n");
  load_outcome outcome;
  vinfo_test_fail_strdup_call(1);
  load(tree.path("share"), outcome);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.vi.root_path, nullptr);
  EXPECT_EQ(fields_of(outcome.vi), record_fields{});
  EXPECT_EQ(outcome.messages, "strdup: Cannot allocate memory");
  EXPECT_EQ(outcome.error, ENOMEM);
}

TEST_F(FailedCopies, NoCopyOfAValueCostsOnlyThatField) {
  // Copies: the root, "first", "second" (fails), "UTF8".
  tree.make_volume("share", "MAC_CHARSET:first\nMAC_CHARSET:second\nVOL_CHARSET:UTF8\n");
  load_outcome outcome;
  vinfo_test_fail_strdup_call(3);
  load(tree.path("share"), outcome);
  EXPECT_EQ(vinfo_test_strdup_calls(), 4);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_NE(outcome.vi.root_path, nullptr);
  record_fields expected;
  expected.volume_codepage = "UTF8";
  EXPECT_EQ(fields_of(outcome.vi), expected);
  EXPECT_EQ(outcome.messages, "strdup: Cannot allocate memory");
}

// Whether the kernel (or what runs the test) has openat2.
bool openat2_here() {
#if VOLINFO_POSIX_ONLY
  return false;
#else
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  const long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
  if (fd >= 0) close(static_cast<int>(fd));
  return fd >= 0;
#endif
}

// Loads START with FREE descriptors left below the limit: "0 ROOT" when it
// succeeded, else "-1 ERROR: MESSAGES" with its root, if it named one.
std::string load_with_descriptors_free(const std::string &start, int free) {
  return run_in_child([&]() -> std::string {
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 64;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "cannot lower the limit";
    const stderr_capture capture;  // its own descriptors first
    std::vector<int> taken;
    for (int fd; (fd = dup(STDIN_FILENO)) >= 0;) taken.push_back(fd);
    for (int n = 0; n < free && !taken.empty(); ++n) {
      close(taken.back());
      taken.pop_back();
    }
    ::volinfo vi{};
    errno = 0;
    const int result = loadvolinfo(start.c_str(), &vi);
    const int error = errno;
    const std::string root = vi.root_path != nullptr ? vi.root_path : "(none)";
    volinfo_free_texts(&vi);
    for (const int fd : taken) close(fd);
    const std::string said = const_cast<stderr_capture &>(capture).finish();
    if (result == 0) return "0 " + root;
    return "-1 " + std::string(std::strerror(error)) + ", root " + root + ": " + said;
  });
}

TEST(LoadFailures, OutOfDescriptorsALoadSaysSoAndTwoAreEnough) {
  // Two descriptors at once, however deep the start (the climb takes a new
  // base every 8 levels); a third where the marker is a link.
  temp_tree tree;
  const std::string root = tree.make_volume("vol", "CNIDBACKEND:dbd\n");
  std::string deep = "vol";
  for (int level = 0; level < 20; ++level) deep += "/d";
  const std::string start = tree.make_dir(deep);
  tree.write_file("store/.volinfo", "CNIDBACKEND:dbd\n");
  const std::string linked = tree.make_dir("linked") + "/";
  tree.make_symlink("../store", "linked/.AppleDesktop");
  const std::string file = root + std::string(settings_file);
  const std::string none_free = "-1 Too many open files, root (none): error finding volume root (" +
                                start + "): Too many open files";
  // Without openat2 (the POSIX build, or valgrind, which lacks it) a name
  // is proved a component at a time: one more.
  const bool stepwise = VOLINFO_POSIX_ONLY || !openat2_here();
  const int needed = stepwise ? 3 : 2;
  EXPECT_EQ(load_with_descriptors_free(start, 0), none_free);
  EXPECT_EQ(load_with_descriptors_free(start, needed - 1), none_free);
  EXPECT_EQ(load_with_descriptors_free(start, needed), "0 " + root);
  EXPECT_EQ(load_with_descriptors_free(root, needed), "0 " + root);
  // A marker link takes three in either build: the root, where it leads,
  // and the settings file.
  const std::string linked_at_two = load_with_descriptors_free(linked, 2);
  EXPECT_EQ(linked_at_two,
            stepwise ? "-1 Too many open files, root (none): error finding volume root (" + linked +
                           "): Too many open files"
                     : "-1 Too many open files, root " + linked + ": error opening volinfo (" +
                           linked + ".AppleDesktop/.volinfo): Too many open files");
  EXPECT_EQ(load_with_descriptors_free(linked, 3), "0 " + linked);
}

TEST(LoadFailures, TheCurrentDirectoryIsKeptWhateverTheOutcome) {
  temp_tree tree;
  tree.make_volume("good", "CNIDBACKEND:dbd\n");
  tree.make_dir("no_settings/.AppleDesktop");
  tree.make_dir("plain");
  const std::string before = current_directory();
  for (const char *start : {"good", "no_settings", "plain", "missing"}) {
    load_outcome outcome;
    load(tree.path(start), outcome);
    EXPECT_EQ(current_directory(), before) << start;
  }
}

}  // namespace
}  // namespace vinfo_test
