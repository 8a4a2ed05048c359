// What the owner of a volume can do to root's volinfo tool: exchange her
// directories with links while it works, plant ACLs, links and locks, and
// hand it files that are huge, growing or hard-linked.  Each case runs the
// real tool against a real tree, with the owner's moves made by a second
// process that runs as the unprivileged user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/loaded_record.hpp"
#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;

// Whether the tool, built as this test is, runs under AddressSanitizer,
// whose shadow memory no bound of the tool's own can account for.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool tool_sanitized = true;
#elif defined(__has_feature)
constexpr bool tool_sanitized = __has_feature(address_sanitizer);
#else
constexpr bool tool_sanitized = false;
#endif
constexpr uid_t owner = 65534;  // the volume's owner: nobody

program_result volinfo(std::vector<std::string> args) {
  args.insert(args.begin(), tool);
  return run_program(args);
}

// The names in DIR, sorted: a leftover temporary file shows here.
std::string listing(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string &name : names) text += name + " ";
  return text;
}

// Gives PATH and everything below it to the owner.
void give_to_owner(const std::string &path) {
  if (geteuid() != 0) return;
  const auto give = [](const std::string &name) {
    if (lchown(name.c_str(), owner, owner) != 0) throw std::runtime_error("cannot give " + name);
  };
  give(path);
  for (const auto &entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

// The three commands that rewrite a settings file, each with OPTIONS and
// TARGET.
std::vector<std::vector<std::string>> writers_of(const std::string &target,
                                                 const std::vector<std::string> &options = {}) {
  std::vector<std::vector<std::string>> writers = {{"unset", target, "VOLUME_OPTS", "READONLY"},
                                                   {"set", target, "CNID_DBPATH", "/var/db/alice"},
                                                   {"lint", "--fix", target}};
  for (std::vector<std::string> &writer : writers) {
    writer.insert(writer.begin() + 1, options.begin(), options.end());
  }
  return writers;
}

class OwnerAttacks : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(tree.root().c_str(), 0755);  // the owner must reach her home
    // Root's own volume: each command below would change this file.
    secret_root = tree.make_volume("srv/secret", secret_settings);
    chmod(tree.path("srv").c_str(), 0700);
    secret_file = secret_root + ".AppleDesktop/.volinfo";
    chmod(secret_file.c_str(), 0600);
    secret_listing = listing(secret_root + ".AppleDesktop");
  }
  void expect_secret_untouched(const std::string &after) {
    EXPECT_EQ(contents(secret_file), secret_settings) << after;
    EXPECT_EQ(listing(secret_root + ".AppleDesktop"), secret_listing) << after;
  }
  const std::string secret_settings =
      "VOLUME_OPTS:READONLY \nMAC_CHARSET:MAC_ROMAN\r\nVOL_CHARSET:UTF8\n";
  temp_tree tree;
  std::string secret_root, secret_file, secret_listing;
};

TEST_F(OwnerAttacks, AVolumeExchangedWithALinkNeverLetsAWriterReachAnother) {
  const std::string home = tree.make_dir("home/alice");
  tree.make_volume("home/alice/share", secret_settings);
  tree.make_symlink(secret_root, "home/alice/swap");
  give_to_owner(home);
  const std::string share = home + "/share", swap = home + "/swap";
  // She keeps exchanging her volume with a link to root's.
  const repeating_child exchanger(
      [&] { renameat2(AT_FDCWD, share.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE); }, true);
  const std::vector<std::vector<std::string>> writers = writers_of(share);
  for (int round = 0; round < 60; ++round) {
    for (const std::vector<std::string> &writer : writers) {
      volinfo(writer);
      ASSERT_EQ(contents(secret_file), secret_settings) << writer[0] << " in round " << round;
    }
  }
  expect_secret_untouched("after the exchanges");
}

// Root's share holds her home, and in it a volume of her own making two
// levels above a directory into which she keeps moving a directory of the
// share's, and back: a load or a write of that directory must name the
// volume whose settings it took.
class MovedStart : public OwnerAttacks {
 protected:
  void SetUp() override {
    OwnerAttacks::SetUp();
    share = tree.make_volume("share", share_settings);
    her_root = tree.make_volume("share/alice/x", her_settings);
    tree.make_dir("share/alice/x/y");
    docs = tree.make_dir("share/alice/docs");
    give_to_owner(tree.path("share/alice"));
  }
  // Her moves, made for as long as the object lives.
  repeating_child mover() const {
    const std::string moved = tree.path("share/alice/x/y/docs");
    return repeating_child(
        [docs = docs, moved] {
          if (rename(docs.c_str(), moved.c_str()) == 0) rename(moved.c_str(), docs.c_str());
        },
        true);
  }
  const std::string share_settings = "VOLUME_OPTS:READONLY \nCNID_DBPATH:/var/db/share\n";
  const std::string her_settings = "CNID_DBPATH:/home/alice/db\n";
  std::string share, her_root, docs;
};

TEST_F(MovedStart, ALoadNamesTheVolumeWhoseSettingsItRead) {
  const repeating_child moving = mover();
  int loaded = 0, misled = 0;
  std::string first_misled;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    load_outcome outcome;
    load(docs, outcome);
    if (outcome.result != 0) continue;
    ++loaded;
    const std::string root = outcome.vi.root_path, dbpath = outcome.vi.cnid_dbpath;
    const bool agrees = (root == share && dbpath == "/var/db/share") ||
                        (root == her_root && dbpath == "/home/alice/db");
    if (!agrees && misled++ == 0) first_misled = root + " with " + dbpath;
  }
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(misled, 0) << "of " << loaded << " loads; the first: " << first_misled;
}

TEST_F(MovedStart, AWriterChangesTheFileOfTheRootItNames) {
  const repeating_child moving = mover();
  // From either place: a writer refuses the way up from her directories
  // to the share, so only the way to her own volume leads to a change.
  const std::string moved = tree.path("share/alice/x/y/docs");
  int changed = 0;
  for (int run = 0; run < 120; ++run) {
    const std::string value = "/var/db/run" + std::to_string(run);
    const program_result set = volinfo({"set", run % 2 == 0 ? docs : moved, "CNIDDBDHOST", value});
    if (set.exit_status != 0) continue;
    ++changed;
    const std::string said = set.err.substr(0, set.err.find(": changed"));
    ASSERT_NE(contents(said).find(value), std::string::npos)
        << "run " << run << " said " << set.err << "but changed another file";
  }
  EXPECT_GT(changed, 0);
}

TEST_F(OwnerAttacks, TheWalkNeverLeavesTheTreeWhileDirectoriesAreExchanged) {
  // Root's tree of volumes, and her home with a directory she exchanges
  // with a link to it; below both are directories of the same names.
  for (int n = 0; n < 100; ++n) {
    tree.make_volume("srv/vault/sub" + std::to_string(n), "CNID_DBPATH:/vault/secret\n");
  }
  const std::string home = tree.make_dir("home/alice");
  for (int n = 0; n < 100; ++n) tree.make_dir("home/alice/dir/sub" + std::to_string(n));
  tree.make_symlink(tree.path("srv/vault"), "home/alice/swap");
  give_to_owner(home);
  const std::string dir = home + "/dir", swap = home + "/swap";
  const repeating_child exchanger(
      [&] { renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE); }, true);
  for (int round = 0; round < 40; ++round) {
    const program_result run = volinfo(
        {"check", round % 2 == 0 ? "--jobs=8" : "--jobs=1", "--format=json", tree.path("home")});
    ASSERT_EQ(run.out.find("vault"), std::string::npos) << "round " << round << ":\n" << run.out;
  }
}

TEST_F(OwnerAttacks, ADirectoryOpenedAgainByNameNeverLeadsOutOfTheTree) {
  // With few descriptors the walk closes idle ones and opens them again,
  // name by name; the owner exchanges her directory with a link to root's
  // tree of the same shape meanwhile.
  const auto comb = [this](const std::string &top, const std::string &leaf_settings) {
    std::string level = top;
    for (int depth = 0; depth < 60; ++depth) {
      if (leaf_settings.empty()) {
        tree.make_dir(level + "/b/c");
      } else {
        tree.make_volume(level + "/b/c", leaf_settings);
      }
      level += "/a";
    }
  };
  comb("home/alice/dir", "");
  comb("srv/vault", "CNID_DBPATH:/vault/secret\n");
  const std::string home = tree.make_dir("home/alice");
  tree.make_symlink(tree.path("srv/vault"), "home/alice/swap");
  give_to_owner(home);
  const std::string dir = home + "/dir", swap = home + "/swap";
  const repeating_child exchanger(
      [&] { renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE); }, true);
  for (int round = 0; round < 30; ++round) {
    const program_result run = run_program(
        {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" check --jobs=8 --format=json \"$1\"", tool,
         tree.path("home")});
    ASSERT_EQ(run.out.find("vault"), std::string::npos) << "round " << round << ":\n" << run.out;
  }
}

// A POSIX access control list as the kernel takes it in its extended
// attribute: a header, then entries of tag, permissions and id.
std::string acl_xattr(uid_t reader) {
  struct entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t unnamed = 0xffffffff;
  const entry entries[] = {{0x01, 7, unnamed},   // the owner
                           {0x02, 4, reader},    // the reader, named
                           {0x04, 5, unnamed},   // the group
                           {0x10, 5, unnamed},   // the mask
                           {0x20, 5, unnamed}};  // others
  std::string value("\x02\x00\x00\x00", 4);
  value.append(reinterpret_cast<const char *>(entries), sizeof entries);
  return value;
}

TEST_F(OwnerAttacks, ADefaultAclOnTheMarkerReachesNoRewrittenFile) {
  const std::string root = tree.make_volume("home/alice/share", "VOLUME_OPTS:READONLY \n");
  const std::string marker = root + ".AppleDesktop", file = marker + "/.volinfo";
  chmod(file.c_str(), 0640);
  const std::string acl = acl_xattr(owner);
  if (setxattr(marker.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  ASSERT_EQ(volinfo({"set", root, "CNID_DBPATH", "/var/db/alice"}).exit_status, 0);
  char value[256];
  errno = 0;
  EXPECT_LT(getxattr(file.c_str(), "system.posix_acl_access", value, sizeof value), 0);
  EXPECT_EQ(errno, ENODATA) << "the new file took the directory's default ACL";
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // A file that had an access ACL keeps exactly that one, not the
  // directory's default (which names another reader).
  const std::string own_acl = acl_xattr(4242);
  ASSERT_EQ(setxattr(file.c_str(), "system.posix_acl_access", own_acl.data(), own_acl.size(), 0),
            0);
  ASSERT_EQ(volinfo({"unset", root, "CNID_DBPATH"}).exit_status, 0);
  const ssize_t size = getxattr(file.c_str(), "system.posix_acl_access", value, sizeof value);
  ASSERT_GT(size, 0);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(size)), own_acl);
}

TEST_F(OwnerAttacks, AWriterGivenANameThroughALinkRefusesIt) {
  // A file lint --fix would change, in root's own directory, and a
  // leftover there that a writer would clean up.
  tree.write_file("srv/private/settings", "MAC_CHARSET:MAC_ROMAN\r\n");
  tree.write_file("srv/private/.volinfo-new.x", "");
  const std::string before = listing(tree.path("srv/private"));
  tree.make_dir("home/alice");
  tree.make_symlink(tree.path("srv/private"), "home/alice/linked");
  const program_result run =
      volinfo({"lint", "--fix", "--file=" + tree.path("home/alice/linked/settings")});
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.err.find("name the file by its real path"), std::string::npos) << run.err;
  EXPECT_EQ(contents(tree.path("srv/private/settings")), "MAC_CHARSET:MAC_ROMAN\r\n");
  EXPECT_EQ(listing(tree.path("srv/private")), before);

  // So is a volume named through a link, by every writer; readers follow
  // it as the loader does.
  tree.make_symlink(secret_root, "home/alice/volume");
  const std::string linked = tree.path("home/alice/volume/.AppleDesktop");
  for (const std::vector<std::string> &writer : writers_of(linked)) {
    const program_result refused = volinfo(writer);
    EXPECT_NE(refused.exit_status, 0) << writer[0];
    EXPECT_NE(refused.err.find("name the volume by its real path"), std::string::npos)
        << refused.err;
  }
  // Named relative to the current directory, too.
  for (std::vector<std::string> writer : writers_of("volume/.AppleDesktop")) {
    writer.insert(writer.begin(), tool);
    const program_result refused = run_program(writer, tree.path("home/alice"));
    EXPECT_NE(refused.exit_status, 0) << writer[1];
    EXPECT_NE(refused.err.find("name the volume by its real path"), std::string::npos)
        << refused.err;
  }
  expect_secret_untouched("after the writers");
  EXPECT_EQ(volinfo({"root", linked}).out, secret_root + "\n");
}

TEST_F(OwnerAttacks, ALockTheOwnerHoldsIsGivenUpOnAndTheFileStaysUntouched) {
  const std::string root = tree.make_volume("home/alice/share", secret_settings);
  const std::string file = root + ".AppleDesktop/.volinfo";
  tree.make_volume("home/bob/share", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n");
  lock_holder lock(file, F_WRLCK);
  for (const std::vector<std::string> &writer : writers_of(root, {"--wait=1"})) {
    const program_result run = volinfo(writer);
    EXPECT_NE(run.exit_status, 0) << writer[0];
    EXPECT_NE(run.err.find("gave up waiting 1 second for the lock"), std::string::npos)
        << writer[0] << ": " << run.err;
    EXPECT_EQ(contents(file), secret_settings) << writer[0];
    EXPECT_EQ(listing(root + ".AppleDesktop"), ".volinfo ") << writer[0];
  }
  // The walk says so and goes on to the next volume.
  const program_result check = volinfo({"check", "--wait=1", tree.path("home")});
  EXPECT_EQ(check.exit_status, 3);
  EXPECT_NE(check.out.find("locked"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("held by process " + std::to_string(lock.pid())), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find(tree.path("home/bob/share")), std::string::npos) << check.out;
}

TEST_F(OwnerAttacks, HugeAndGrowingFilesAreReadOnlyToTheLoadersBound) {
  const std::string sparse_root = tree.make_volume("home/alice/sparse", "");
  const std::string sparse = sparse_root + ".AppleDesktop/.volinfo";
  ASSERT_EQ(truncate(sparse.c_str(), off_t{20} << 30), 0);
  const std::string growing_root = tree.make_volume("home/bob/growing", "");
  const std::string growing = growing_root + ".AppleDesktop/.volinfo";
  give_to_owner(tree.path("home/bob"));
  // He keeps the file growing for as long as anyone reads it.
  const repeating_child grower(
      [&] {
        static const int fd = open(growing.c_str(), O_WRONLY | O_APPEND);
        static const std::string lines(1 << 16, '#');
        if (write(fd, lines.data(), lines.size()) < 0) _exit(1);
      },
      true);
  // Past the bound before anyone reads it, however busy the machine.
  struct stat grown {};
  for (int tries = 0;
       tries < 5000 && (stat(growing.c_str(), &grown) != 0 || grown.st_size < (2 << 20)); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(grown.st_size, 2 << 20) << "the file never grew";
  for (const std::string &root : {sparse_root, growing_root}) {
    const program_result lint = volinfo({"lint", root});
    EXPECT_EQ(lint.exit_status, 1) << root;
    EXPECT_NE(lint.out.find("[too-large]"), std::string::npos) << lint.out;
  }
  const program_result check = volinfo({"check", tree.path("home")});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.out.find("2 volumes, 0 with problems, 2 unloadable"), std::string::npos)
      << check.out;
}

TEST_F(OwnerAttacks, TheFixesOfAFileOfLongOptionLinesStayWithin64MiB) {
  const std::string root = tree.make_volume("home/alice/share", "");
  // Thousands of empty keywords a line, each a fix, up to the bound.
  const std::string line = "VOLUME_OPTS:" + std::string(4000, ' ') + "\n";
  std::string settings;
  while (settings.size() + line.size() <= (1u << 20)) settings += line;
  tree.write_file("home/alice/share/.AppleDesktop/.volinfo", settings);
  const program_result run = volinfo({"lint", "--fix", "--dry-run", root});
  EXPECT_EQ(run.exit_status, 1) << run.err;  // no codepages, and the lines repeat
  // The spawned tool starts in this process's memory (posix_spawn shares
  // it until the exec), so its peak tells only when this process is small,
  // as it is but under valgrind.
  struct rusage own {};
  getrusage(RUSAGE_SELF, &own);
  if (!tool_sanitized && own.ru_maxrss < 32 * 1024) {
    EXPECT_LE(run.peak_memory_kib, 64 * 1024);
  }
  EXPECT_NE(run.out.find("more fixes are not shown"), std::string::npos);
}

TEST_F(OwnerAttacks, ARewriteDropsSetuidBitsAndRefusesAHardLinkedFile) {
  const std::string root = tree.make_volume("home/alice/share", "VOLUME_OPTS:READONLY \n");
  const std::string file = root + ".AppleDesktop/.volinfo";
  ASSERT_EQ(chmod(file.c_str(), 06750), 0);
  ASSERT_EQ(volinfo({"set", root, "CNID_DBPATH", "/var/db/alice"}).exit_status, 0);
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);

  // Her second name for the file would keep the old content.
  const std::string kept = tree.path("home/alice/kept");
  ASSERT_EQ(link(file.c_str(), kept.c_str()), 0);
  const std::string before = contents(file);
  for (const std::vector<std::string> &writer : writers_of(root)) {
    const program_result run = volinfo(writer);
    EXPECT_NE(run.exit_status, 0) << writer[0];
    EXPECT_NE(run.err.find("has 2 links; replacing it would split them"), std::string::npos)
        << run.err;
    EXPECT_EQ(contents(file), before);
  }
}

TEST_F(OwnerAttacks, AVolumeTooDeepToNameFailsTheCheck) {
  tree.make_deep_dir("home/alice", 4200, ".AppleDesktop");
  tree.make_volume("home/bob/share", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n");
  for (const std::string format : {"text", "json"}) {
    const program_result check = volinfo({"check", "--format=" + format, tree.path("home")});
    EXPECT_EQ(check.exit_status, 3) << format;
    EXPECT_NE(check.out.find("longer than the 4095 bytes"), std::string::npos) << check.out;
  }
}

}  // namespace
}  // namespace vinfo_test
