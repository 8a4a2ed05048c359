// Real processes racing on one settings file: a writer rewrites it in place
// under a write lock, as a server would, while readers load it in a loop.
// Every load must see the whole old or the whole new settings, never a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_tree.hpp"
#include "volinfo.hpp"

namespace vinfo_test {
namespace {

// Two versions whose every field differs; the second is the shorter, so a
// rewrite that a reader saw half done would show the first one's tail.
const std::string version_a =
    "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd-a\nCNID_DBPATH:/var/db/a\n"
    "CNIDDBDHOST:host-a.example.org\nCNIDDBDPORT:1111\nVOLUME_OPTS:PRODOS CRLF \n";
const std::string version_b =
    "MAC_CHARSET:MAC_CYRILLIC\nVOL_CHARSET:ISO-8859-1\nCNIDBACKEND:dbd-b\n";

constexpr int rewrites = 3000;
constexpr int loads_per_reader = 3000;

void rewrite_in_place(const std::string &file) {
  // The exit status says which step failed: 10 + errno for the lock.
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) _exit(1);
  for (int i = 0; i < rewrites; ++i) {
    const std::string &text = i % 2 == 0 ? version_b : version_a;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLKW, &range) != 0) _exit(10 + errno);
    if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) _exit(2);
    if (ftruncate(fd, static_cast<off_t>(text.size())) != 0) _exit(3);
    range.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &range);
  }
  _exit(0);
}

// Which version a load saw: 'a', 'b', or 'x' for a mix.
char version_seen(const vinfo::volume_settings &volume) {
  const auto backend = volume.cnid_backend();
  if (backend == "dbd-a" && volume.mac_codepage() == "MAC_ROMAN" &&
      volume.volume_codepage() == "UTF8" && volume.cnid_dbpath() == "/var/db/a" &&
      volume.cnid_dbd_host() == "host-a.example.org" && volume.cnid_dbd_port() == 1111 &&
      volume.volume_options() == (VOL_OPT_PRODOS | VOL_OPT_CRLF)) {
    return 'a';
  }
  if (backend == "dbd-b" && volume.mac_codepage() == "MAC_CYRILLIC" &&
      volume.volume_codepage() == "ISO-8859-1" && !volume.cnid_dbpath() &&
      !volume.cnid_dbd_host() && volume.cnid_dbd_port() == 0 && volume.volume_options() == 0) {
    return 'b';
  }
  return 'x';
}

// Loads in a loop and reports how many loads saw each version.
void read_in_a_loop(const std::string &start, int report) {
  int seen[3] = {0, 0, 0};  // a, b, mixed or failed
  for (int i = 0; i < loads_per_reader; ++i) {
    const vinfo::volume_settings volume(start);
    const char version = volume ? version_seen(volume) : 'x';
    ++seen[version == 'a' ? 0 : version == 'b' ? 1 : 2];
  }
  if (write(report, seen, sizeof seen) != sizeof seen) _exit(1);
  _exit(0);
}

TEST(Contention, EveryLoadSeesOneWholeVersion) {
  temp_tree tree;
  const std::string root = tree.make_volume("share", version_a);
  const std::string start = tree.make_dir("share/docs");

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t readers[2];
  for (pid_t &reader : readers) {
    reader = fork();
    if (reader == 0) read_in_a_loop(start, report[1]);
  }
  const pid_t writer = fork();
  if (writer == 0) rewrite_in_place(root + std::string(settings_file));
  close(report[1]);

  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the writer failed: status " << status;
  int total[3] = {0, 0, 0};
  for (const pid_t reader : readers) {
    int seen[3];
    ASSERT_EQ(read(report[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    for (int i = 0; i < 3; ++i) total[i] += seen[i];
    waitpid(reader, &status, 0);
  }
  close(report[0]);
  EXPECT_EQ(total[2], 0) << "loads that saw a mix of versions";
  EXPECT_EQ(total[0] + total[1], 2 * loads_per_reader);
  RecordProperty("loads_of_a", total[0]);
  RecordProperty("loads_of_b", total[1]);
}

}  // namespace
}  // namespace vinfo_test
