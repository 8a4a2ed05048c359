// Hostile settings files and markers: each gives the result of the failure
// table, promptly, without a crash (under the sanitizers, without a leak).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "support/loaded_record.hpp"
#include "support/record_fields.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// One row of the table. The test calls make to build the tree, loads "share" and compares the
// outcome with the other members. Since make is a plain function pointer, a row's lambda cannot
// capture anything.
struct bad_file {
  // Also the suffix of the generated test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char *name;
  // Makes the volume "share" (or what stands in for it) below TREE.
  void (*make)(const temp_tree &tree);
  int result;
  std::string message;  // "@FILE@" stands for the settings file's full name
  int error;            // errno after a failed load
};

// The seed is fixed, so every run gets the same bytes and a failure can be repeated.
std::string noise(std::size_t size) {
  std::mt19937 random(20261231);
  std::string bytes(size, '\0');
  for (char &byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A message of "" demands that the load says nothing, while "(any)" skips the comparison. The
// error counts only in rows whose result is not 0.
const bad_file bad_files[] = {
    {"binary_noise", [](const temp_tree &t) { t.make_volume("share", noise(1 << 16)); }, 0, "(any)",
     0},
    {"nul_bytes_inside_lines",
     [](const temp_tree &t) {
       // The length is given because a string built from the bare literal would end at the first
       // NUL: 22 bytes for the first line and 18 for the second make 40.
       t.make_volume("share", std::string("MAC_CHARSET:MAC\0ROMAN\nVOL\0_CHARSET:UTF8\n", 40));
     },
     0, "", 0},
    {"fifty_megabytes_in_one_line",
     [](const temp_tree &t) {
       t.make_volume("share", "CNIDBACKEND:" + std::string(50u << 20, 'x'));
     },
     -1, "error reading volinfo (@FILE@): File too large", EFBIG},
    {"a_sparse_hundred_gigabytes",
     [](const temp_tree &t) {
       t.make_volume("share", "");
       // Extending by truncate sets the size without writing the data. The LL matters, as 100 <<
       // 30 does not fit an int.
       if (truncate(t.path("share/.AppleDesktop/.volinfo").c_str(), 100LL << 30) != 0) {
         throw std::runtime_error("cannot make the sparse file");
       }
     },
     -1, "error reading volinfo (@FILE@): File too large", EFBIG},
    {"fifty_thousand_lines_within_the_bound",
     [](const temp_tree &t) {
       std::string lines;
       // 50000 lines of 13 bytes plus 238890 digits make 888890 bytes, below the bound of 1 << 20
       // = 1048576.
       for (int i = 0; i < 50000; ++i) lines += "CNIDDBDPORT:" + std::to_string(i) + "\n";
       t.make_volume("share", lines);
     },
     0, "", 0},
    {"settings_file_is_a_directory",
     [](const temp_tree &t) { t.make_dir("share/.AppleDesktop/.volinfo"); }, -1,
     "error opening volinfo (@FILE@): Is a directory", EISDIR},
    {"settings_file_is_a_fifo",
     [](const temp_tree &t) {
       t.make_dir("share/.AppleDesktop");
       // A plain blocking open for reading would wait here for a writer that never comes.
       mkfifo(t.path("share/.AppleDesktop/.volinfo").c_str(), 0600);
     },
     -1, "error opening volinfo (@FILE@): Not a regular file", EINVAL},
    {"settings_file_is_a_device",
     [](const temp_tree &t) {
       t.make_dir("share/.AppleDesktop");
       if (mknod(t.path("share/.AppleDesktop/.volinfo").c_str(), S_IFCHR | 0644, makedev(1, 5)) !=
           0) {
         // A FIFO is no regular file either, so the row expects the same message and errno with or
         // without the privilege to make a device.
         mkfifo(t.path("share/.AppleDesktop/.volinfo").c_str(), 0644);  // not root: a FIFO
       }
     },
     -1, "error opening volinfo (@FILE@): Not a regular file", EINVAL},
    {"settings_file_is_a_link_to_an_endless_device",
     [](const temp_tree &t) { t.make_symlink("/dev/zero", "share/.AppleDesktop/.volinfo"); }, -1,
     "error opening volinfo (@FILE@): Too many levels of symbolic links", ELOOP},
    {"settings_file_is_a_symlink_loop",
     [](const temp_tree &t) {
       t.make_dir("share/.AppleDesktop");
       t.make_symlink("loop_b", "share/.AppleDesktop/.volinfo");
       t.make_symlink(".volinfo", "share/.AppleDesktop/loop_b");
     },
     -1, "error opening volinfo (@FILE@): Too many levels of symbolic links", ELOOP},
    {"marker_is_a_symlink_loop",
     [](const temp_tree &t) {
       t.make_dir("share");
       t.make_symlink(".AppleDesktop", "share/.AppleDesktop");
     },
     -1, "", ENOENT},
};

class BadFiles : public ::testing::TestWithParam<bad_file> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// bad_file; without it a failure would show the parameter as raw bytes.
void PrintTo(const bad_file &f, std::ostream *out) {
  *out << f.name;
}

TEST_P(BadFiles, GiveTheTablesResult) {
  const bad_file &bad = GetParam();
  temp_tree tree;
  bad.make(tree);
  // Counted after the tree is made and before the load, so that a difference afterwards is a
  // descriptor the load left open, on a failing path too.
  const int descriptors = open_descriptor_count();
  load_outcome outcome;
  load(tree.path("share"), outcome);
  EXPECT_EQ(outcome.result, bad.result);
  if (bad.result != 0) {
    EXPECT_EQ(outcome.error, bad.error) << std::strerror(outcome.error);
  }
  EXPECT_EQ(open_descriptor_count(), descriptors);
  if (bad.message != "(any)") {
    std::string expected = bad.message;
    const std::string file = tree.path("share/.AppleDesktop/.volinfo");
    // The full name is known only once the temporary tree exists, hence the placeholder of 6
    // characters in the table.
    if (const auto at = expected.find("@FILE@"); at != std::string::npos) {
      expected.replace(at, 6, file);
    }
    EXPECT_EQ(outcome.messages, expected);
  }
  // The marker loop does not count as a marker: no volume, a cleared record.
  if (std::string(bad.name) == "marker_is_a_symlink_loop") {
    EXPECT_EQ(outcome.vi.root_path, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, BadFiles, ::testing::ValuesIn(bad_files),
                         [](const ::testing::TestParamInfo<bad_file> &param) {
                           return std::string(param.param.name);
                         });

TEST(BadFilesDetail, TheLongAndTheNulLinesGiveWhatTheLoaderReads) {
  temp_tree tree;
  tree.make_volume("long", "CNIDBACKEND:" + std::string(20000, 'x'));
  load_outcome outcome;
  load(tree.path("long"), outcome);
  ASSERT_NE(outcome.vi.cnid_backend, nullptr);
  // Of the 20012 bytes in the line the first 4095 count; the key and its colon take 12, which
  // leaves 4083 for the value.
  EXPECT_EQ(outcome.vi.cnid_backend, std::string(4095 - 12, 'x'));

  tree.make_volume("nul", std::string("MAC_CHARSET:MAC\0ROMAN\nVOL\0_CHARSET:UTF8\n", 40));
  // The outcome is used again on purpose or not at no cost: comparing all fields below also shows
  // that the backend of the first load is gone.
  load(tree.path("nul"), outcome);
  record_fields expected;
  expected.mac_codepage = "MAC";  // a line ends, as a text, at its NUL byte
  EXPECT_EQ(fields_of(outcome.vi), expected);
}

TEST(BadFilesDetail, AFileOfExactlyTheBoundIsReadAndOneByteMoreIsNot) {
  temp_tree tree;
  const std::string last = "CNIDBACKEND:dbd\n";
  // The setting takes 16 bytes, so 1048560 empty lines come before it. Standing last, it is found
  // only if the file is read to its end.
  tree.make_volume("at", std::string((1 << 20) - last.size(), '\n') + last);
  load_outcome outcome;
  load(tree.path("at"), outcome);
  EXPECT_EQ(outcome.result, 0);
  ASSERT_NE(outcome.vi.cnid_backend, nullptr);
  EXPECT_STREQ(outcome.vi.cnid_backend, "dbd");

  tree.make_volume("over", std::string((1 << 20) + 1 - last.size(), '\n') + last);
  load(tree.path("over"), outcome);
  EXPECT_EQ(outcome.result, -1);
}

}  // namespace
}  // namespace vinfo_test
