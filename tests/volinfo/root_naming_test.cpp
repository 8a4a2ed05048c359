// The root a load names is the directory the climb found, whatever a user
// links or moves: a volume's owner (a second process, run as the
// unprivileged user) plants a marker that is a link to another volume,
// moves her marker or her settings file into a directory every user may
// write, or hides her marker while root changes settings; a host chrooted
// away from its working directory, or working on a detached mount, gets no
// name that leads elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/loaded_record.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"
#include "volinfo.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
constexpr uid_t owner = 65534;  // alice: nobody

program_result volinfo(std::vector<std::string> args) {
  args.insert(args.begin(), tool);
  return run_program(args);
}

// Gives PATH and everything below it to alice.
void give_to_owner(const std::string &path) {
  const auto give = [](const std::string &name) {
    if (lchown(name.c_str(), owner, owner) != 0) throw std::runtime_error("cannot give " + name);
  };
  give(path);
  for (const auto &entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

// Root's share, which holds alice's home and in it her volume x; a shared
// directory every user may write; and root's volume secret, which alice
// may not even read.
class RootNaming : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be a volume's owner for a while";
    chmod(tree.root().c_str(), 0755);
    share = tree.make_volume("share", share_settings);
    chmod((share + ".AppleDesktop/.volinfo").c_str(), 0644);
    her_root = tree.make_volume("share/alice/x", her_settings);
    docs = tree.make_dir("share/alice/x/docs");
    give_to_owner(tree.path("share/alice"));
    pub = tree.make_dir("share/pub") + "/";
    chmod(pub.c_str(), 01777);
    secret = tree.make_volume("srv/secret", secret_settings);
    chmod(tree.path("srv").c_str(), 0700);
  }

  // Whether ROOT is one of the two volumes that may hold docs.
  bool holds_docs(const std::string &root) const { return root == her_root || root == share; }

  // Loads START for SECONDS while alice moves things; the loads that named
  // a root that is not one of the volumes, with the first of them.
  std::string misnamed_loads(int seconds, const std::string &start = {}) const {
    int loaded = 0, misnamed = 0;
    std::string first;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      load_outcome outcome;
      load(start.empty() ? docs : start, outcome);
      if (outcome.vi.root_path == nullptr) continue;
      ++loaded;
      if (!holds_docs(outcome.vi.root_path) && misnamed++ == 0) first = outcome.vi.root_path;
    }
    if (loaded == 0) return "no load named a root";
    return misnamed == 0 ? std::string()
                         : std::to_string(misnamed) + " of " + std::to_string(loaded) +
                               " loads; the first named " + first;
  }

  const std::string share_settings =
      "VOLUME_OPTS:READONLY \nCNID_DBPATH:/var/db/share\nCNIDDBDHOST:share.example\n";
  const std::string her_settings = "CNID_DBPATH:/home/alice/db\n";
  const std::string secret_settings = "CNID_DBPATH:/var/db/secret\n";
  temp_tree tree;
  std::string share, her_root, docs, pub, secret;
};

TEST_F(RootNaming, AMarkerLinkedToAVolumeOfAnotherOwnerIsNotFollowed) {
  const std::string marker = her_root + ".AppleDesktop";
  fs::remove_all(marker);
  ASSERT_EQ(symlink((secret + ".AppleDesktop").c_str(), marker.c_str()), 0);
  ASSERT_EQ(lchown(marker.c_str(), owner, owner), 0);

  load_outcome outcome;
  load(docs, outcome);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.error, EACCES);
  ASSERT_NE(outcome.vi.root_path, nullptr);
  EXPECT_EQ(std::string(outcome.vi.root_path), her_root);
  EXPECT_EQ(outcome.vi.cnid_dbpath, nullptr) << "secret's settings were read";
  EXPECT_NE(outcome.messages.find(marker), std::string::npos) << outcome.messages;
  EXPECT_NE(outcome.messages.find("symbolic link"), std::string::npos) << outcome.messages;

  // The tool names the same root and reads nothing through the link.
  const program_result root = volinfo({"root", docs});
  EXPECT_EQ(root.out, her_root + "\n") << root.err;
  const program_result show = volinfo({"show", docs});
  EXPECT_NE(show.exit_status, 0);
  EXPECT_EQ(show.out.find("/var/db/secret"), std::string::npos) << show.out;
  EXPECT_NE(show.err.find(marker), std::string::npos) << show.err;
  const program_result check = volinfo({"check", her_root});
  EXPECT_NE(check.out.find("unloadable"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("/var/db/secret"), std::string::npos) << check.out;
}

TEST_F(RootNaming, AMarkerLinkOfRootsOrToWhatItsOwnerOwnsIsFollowed) {
  const std::string store = tree.make_volume("share/pub/store", "CNID_DBPATH:/store/db\n");
  give_to_owner(tree.path("share/pub/store"));
  const std::string marker = her_root + ".AppleDesktop";
  fs::remove_all(marker);
  ASSERT_EQ(symlink((store + ".AppleDesktop").c_str(), marker.c_str()), 0);
  for (const uid_t link_owner : {owner, uid_t{0}}) {
    ASSERT_EQ(lchown(marker.c_str(), link_owner, link_owner), 0);
    load_outcome outcome;
    load(docs, outcome);
    EXPECT_EQ(outcome.result, 0) << outcome.messages;
    ASSERT_NE(outcome.vi.root_path, nullptr);
    EXPECT_EQ(std::string(outcome.vi.root_path), her_root);
    ASSERT_NE(outcome.vi.cnid_dbpath, nullptr);
    EXPECT_STREQ(outcome.vi.cnid_dbpath, "/store/db");
  }
  // Root's own link leads anywhere, even to a volume she may not read;
  // with standard input closed too, when the load's first descriptor is 0.
  ASSERT_EQ(unlink(marker.c_str()), 0);
  ASSERT_EQ(symlink((secret + ".AppleDesktop").c_str(), marker.c_str()), 0);
  load_outcome outcome;
  load(docs, outcome);
  EXPECT_EQ(outcome.result, 0) << outcome.messages;
  ASSERT_NE(outcome.vi.cnid_dbpath, nullptr);
  EXPECT_STREQ(outcome.vi.cnid_dbpath, "/var/db/secret");
  EXPECT_EQ(run_in_child([&]() -> std::string {
              close(STDIN_FILENO);
              ::volinfo vi{};
              const int result = loadvolinfo(docs.c_str(), &vi);
              const std::string read = vi.cnid_dbpath != nullptr ? vi.cnid_dbpath : "(none)";
              volinfo_free_texts(&vi);
              return result == 0 && read == "/var/db/secret" ? "" : "with 0 free: " + read;
            }),
            "");
  // Her lint says why it reads nothing through her own link.
  ASSERT_EQ(lchown(marker.c_str(), owner, owner), 0);
  const program_result lint = volinfo({"lint", docs});
  EXPECT_EQ(lint.exit_status, 3);
  EXPECT_NE(lint.err.find(marker + ": not following a symbolic link"), std::string::npos)
      << lint.err;
}

TEST_F(RootNaming, HerMarkerMovedIntoASharedDirectoryAndBackNeverNamesThatDirectory) {
  const std::string marker = her_root + ".AppleDesktop", away = pub + ".AppleDesktop";
  const repeating_child mover(
      [&] {
        if (rename(marker.c_str(), away.c_str()) == 0) rename(away.c_str(), marker.c_str());
      },
      true);
  EXPECT_EQ(misnamed_loads(2), "");
}

TEST_F(RootNaming, HerSettingsFileMovedIntoASharedVolumeAndBackNeverNamesThatVolume) {
  const std::string away_dir = tree.make_dir("share/pub/.AppleDesktop");
  give_to_owner(away_dir);
  const std::string file = her_root + ".AppleDesktop/.volinfo", away = away_dir + "/.volinfo";
  const repeating_child mover(
      [&] {
        if (rename(file.c_str(), away.c_str()) == 0) rename(away.c_str(), file.c_str());
      },
      true);
  EXPECT_EQ(misnamed_loads(2), "");
}

TEST_F(RootNaming, AStartMovedDeeperAfterTheClimbNeverNamesADirectoryWithoutAMarker) {
  // Two levels above alice/away lies the share; two levels above
  // x/y/z/away, y, which is no volume's root.
  const std::string away = tree.make_dir("share/alice/away");
  tree.make_dir("share/alice/x/y/z");
  give_to_owner(tree.path("share/alice"));
  const std::string deeper = tree.path("share/alice/x/y/z/away");
  const repeating_child mover(
      [&] {
        if (rename(away.c_str(), deeper.c_str()) == 0) rename(deeper.c_str(), away.c_str());
      },
      true);
  EXPECT_EQ(misnamed_loads(2, away), "");
}

// A host whose working directory lies where no name from its root leads:
// outside its chroot (with /proc mounted inside it, and without), or on a
// file system unmounted lazily.  Whatever the kernel calls the directory,
// the load must not name it.
std::string load_here_names_nothing() {
  load_outcome outcome;
  load(".", outcome);
  if (outcome.result == 0 || outcome.vi.root_path != nullptr) {
    return std::string("the load named ") +
           (outcome.vi.root_path != nullptr ? outcome.vi.root_path : "nothing, and returned 0");
  }
  if (outcome.error != EXDEV) return std::string("errno ") + std::strerror(outcome.error);
  return outcome.messages ==
                 "error naming volume root (.): no name from this process's root leads to it"
             ? std::string()
             : "said " + outcome.messages;
}

TEST_F(RootNaming, AHostChrootedAwayFromItsWorkingDirectoryGetsNoName) {
  // Inside the jail, the name the kernel gives docs' root leads to a
  // volume of the jail's own.
  const std::string jail = tree.make_dir("jail");
  const std::string decoy =
      tree.make_volume("jail" + her_root.substr(0, her_root.size() - 1), "CNID_DBPATH:/decoy\n");
  for (const bool with_proc : {false, true}) {
    const std::string wrong = run_in_child([&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr))
        return "skip";
      if (with_proc) {
        fs::create_directories(jail + "/proc");
        if (mount("proc", (jail + "/proc").c_str(), "proc", 0, nullptr) != 0) return "skip";
      }
      if (chdir(docs.c_str()) != 0 || chroot(jail.c_str()) != 0) return "skip";
      return load_here_names_nothing();
    });
    if (wrong == "skip") GTEST_SKIP() << "cannot chroot in a mount namespace here";
    EXPECT_EQ(wrong, "") << (with_proc ? "with /proc" : "without /proc");
  }
}

TEST_F(RootNaming, AHostOnADetachedMountGetsNoName) {
  const std::string mnt = tree.make_dir("mnt");
  const std::string wrong = run_in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", mnt.c_str(), "tmpfs", 0, nullptr) != 0) {
      return "skip";
    }
    fs::create_directories(mnt + "/v0/.AppleDesktop");
    fs::create_directories(mnt + "/v0/docs");
    if (chdir((mnt + "/v0/docs").c_str()) != 0 || umount2(mnt.c_str(), MNT_DETACH) != 0)
      return "skip";
    return load_here_names_nothing();
  });
  if (wrong == "skip") GTEST_SKIP() << "cannot mount in a mount namespace here";
  EXPECT_EQ(wrong, "");
}

TEST_F(RootNaming, RootsWritersNeverChangeTheShareWhileSheHidesHerMarker) {
  const std::string marker = her_root + ".AppleDesktop", hidden = her_root + ".hidden";
  const std::string share_file = share + ".AppleDesktop/.volinfo";
  {
    const repeating_child hider(
        [&] {
          if (rename(marker.c_str(), hidden.c_str()) == 0) rename(hidden.c_str(), marker.c_str());
        },
        true);
    int refused = 0;
    for (int run = 0; run < 200; ++run) {
      const std::vector<std::string> writer =
          run % 4 == 3   ? std::vector<std::string>{"unset", docs, "CNIDDBDHOST"}
          : run % 4 == 2 ? std::vector<std::string>{"unset", docs, "VOLUME_OPTS", "READONLY"}
                         : std::vector<std::string>{"set", docs, "CNIDDBDHOST", "v"};
      const program_result written = volinfo(writer);
      ASSERT_EQ(contents(share_file), share_settings)
          << writer[0] << " in run " << run << ": " << written.err;
      if (written.exit_status == 3 &&
          written.err.find("name the volume's root") != std::string::npos) {
        ++refused;
      }
    }
    EXPECT_GT(refused, 0);
  }
  // The hider may have stopped between its two moves.
  rename(hidden.c_str(), marker.c_str());
  // Still, she changes her own volume from a path below it, and root the
  // share by naming its root.
  ASSERT_EQ(volinfo({"set", docs, "CNIDDBDHOST", "her.example"}).exit_status, 0);
  EXPECT_NE(contents(marker + "/.volinfo").find("CNIDDBDHOST:her.example"), std::string::npos);
  const program_result refused = volinfo({"set", tree.path("share/alice"), "CNIDDBDHOST", "v"});
  EXPECT_EQ(refused.exit_status, 3);
  EXPECT_NE(refused.err.find(tree.path("share/alice")), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("name the volume's root"), std::string::npos) << refused.err;
  EXPECT_EQ(contents(share_file), share_settings);
  EXPECT_EQ(volinfo({"set", share, "CNIDDBDHOST", "root.example"}).exit_status, 0);
  EXPECT_NE(contents(share_file).find("CNIDDBDHOST:root.example"), std::string::npos);
}

TEST_F(RootNaming, AWriterRefusesAWayUpThroughADirectoryOthersMayWrite) {
  // Root's own directories below the share, one that every user may
  // write, one that a group may; each writer, from below each.
  const std::string open_dir = tree.make_dir("share/open/deeper");
  const std::string group_dir = tree.make_dir("share/group");
  chmod(tree.path("share/open").c_str(), 01777);
  chmod(group_dir.c_str(), 0775);
  const std::string share_file = share + ".AppleDesktop/.volinfo";
  for (const std::string &start : {open_dir, group_dir}) {
    for (const std::vector<std::string> &writer :
         std::vector<std::vector<std::string>>{{"set", start, "CNIDDBDHOST", "v"},
                                               {"unset", start, "VOLUME_OPTS", "READONLY"},
                                               {"lint", "--fix", start}}) {
      const program_result run = volinfo(writer);
      EXPECT_EQ(run.exit_status, 3) << writer[0] << " " << start << ": " << run.err;
      EXPECT_NE(run.err.find("name the volume's root"), std::string::npos) << run.err;
      EXPECT_EQ(contents(share_file), share_settings);
    }
  }
  // So is a start that others may write, the first on the way up.
  const std::string open_start = tree.make_dir("share/plain/open_start");
  chmod(open_start.c_str(), 0777);
  const program_result from_open = volinfo({"set", open_start, "CNIDDBDHOST", "v"});
  EXPECT_EQ(from_open.exit_status, 3) << from_open.err;
  EXPECT_NE(from_open.err.find("passes through " + open_start + ","), std::string::npos)
      << from_open.err;
  EXPECT_EQ(contents(share_file), share_settings);
  // Readers go on as the loader does.
  EXPECT_EQ(volinfo({"get", open_dir, "CNID_DBPATH"}).out, "/var/db/share\n");
}

TEST_F(RootNaming, AWriterGoesUpThroughRootsDirectoriesAndFromBelowARootOthersMayWrite) {
  // Root's directory inside her volume, and a volume whose root every
  // user may write (a drop box): neither is in the way.
  const std::string roots = tree.make_dir("share/alice/x/roots");
  ASSERT_EQ(chown(roots.c_str(), 0, 0), 0);
  const program_result in_hers = volinfo({"set", roots, "CNIDDBDHOST", "hers.example"});
  EXPECT_EQ(in_hers.exit_status, 0) << in_hers.err;
  EXPECT_NE(contents(her_root + ".AppleDesktop/.volinfo").find("CNIDDBDHOST:hers.example"),
            std::string::npos);
  const std::string drop = tree.make_volume("share/drop", "CNID_DBPATH:/var/db/drop\n");
  chmod(drop.c_str(), 01777);
  const std::string below = tree.make_dir("share/drop/inbox");
  const program_result in_drop = volinfo({"set", below, "CNIDDBDHOST", "drop.example"});
  EXPECT_EQ(in_drop.exit_status, 0) << in_drop.err;
}

}  // namespace
}  // namespace vinfo_test
