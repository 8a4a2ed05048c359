// A settings file planted by someone who may write inside the volume: a
// symbolic link to a file only the server may read, to a terminal, or to a
// file whose locks the server holds.  None of them is followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/child_process.hpp"
#include "support/loaded_record.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

std::string link_refusal(const temp_tree &tree, const std::string &volume) {
  return "error opening volinfo (" + tree.path(volume + "/.AppleDesktop/.volinfo") +
         "): Too many levels of symbolic links";
}

TEST(PlantedSettings, ALinkToASecretFileIsNotFollowedAndNothingOfItIsShown) {
  temp_tree tree;
  const std::string secret = tree.write_file("shadow", "root:$6$secret-hash:19000:0:99999:7:::\n");
  chmod(secret.c_str(), 0600);
  tree.make_dir("share/.AppleDesktop");
  tree.make_symlink(secret, "share/.AppleDesktop/.volinfo");

  load_outcome outcome;
  load(tree.path("share"), outcome);
  EXPECT_EQ(outcome.result, -1);
  EXPECT_EQ(outcome.messages, link_refusal(tree, "share"));

  const program_result shown = run_program({VOLINFO_TOOL_PATH, "show", tree.path("share")});
  EXPECT_EQ(shown.exit_status, 3);
  EXPECT_EQ((shown.out + shown.err).find("secret-hash"), std::string::npos) << shown.err;
}

// Whether the calling process has a controlling terminal.
bool has_controlling_terminal() {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return false;
  close(tty);
  return true;
}

TEST(PlantedSettings, ATerminalDoesNotBecomeTheServersOwn) {
  // A daemon has no controlling terminal; the first terminal a session
  // leader opens without O_NOCTTY becomes its own, and then a hang-up or ^C
  // on it ends the daemon.
  temp_tree tree;
  tree.make_dir("linked/.AppleDesktop");
  tree.make_dir("node/.AppleDesktop");
  const std::string failures = run_in_child([&tree]() -> std::string {
    if (setsid() < 0) return "setsid failed";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
    const std::string terminal = ptsname(master);
    tree.make_symlink(terminal, "linked/.AppleDesktop/.volinfo");
    // As root, the terminal's own device node inside the volume, too.
    struct stat status {};
    if (geteuid() == 0 && stat(terminal.c_str(), &status) == 0) {
      mknod(tree.path("node/.AppleDesktop/.volinfo").c_str(), S_IFCHR | 0600, status.st_rdev);
    }
    std::string wrong;
    for (const char *volume : {"linked", "node"}) {
      load_outcome outcome;
      load(tree.path(volume), outcome);
      if (outcome.result != -1) wrong += std::string(volume) + " loaded; ";
      if (has_controlling_terminal()) {
        return wrong + "the terminal became the process's own through " + volume;
      }
    }
    close(master);
    return wrong;
  });
  EXPECT_EQ(failures, "");
}

TEST(PlantedSettings, TheServersOwnLocksSurviveALinkToTheirFile) {
  // POSIX locks belong to the process and the file: a load that opened,
  // locked, unlocked or closed the server's lock file would drop them.
  temp_tree tree;
  const std::string lock_file = tree.write_file("server.lock", "");
  const int held = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_SETLK, &whole), 0);

  tree.make_dir("by_name/.AppleDesktop");
  tree.make_symlink(lock_file, "by_name/.AppleDesktop/.volinfo");
  tree.make_dir("by_descriptor/.AppleDesktop");
  tree.make_symlink("/proc/self/fd/" + std::to_string(held),
                    "by_descriptor/.AppleDesktop/.volinfo");
  for (const char *volume : {"by_name", "by_descriptor"}) {
    load_outcome outcome;
    load(tree.path(volume), outcome);
    EXPECT_EQ(outcome.result, -1) << volume;
    EXPECT_EQ(outcome.messages, link_refusal(tree, volume));
  }

  const pid_t server = getpid();
  const std::string seen = run_in_child([&lock_file, server]() -> std::string {
    const int fd = open(lock_file.c_str(), O_RDONLY);
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_GETLK, &probe) != 0) return "cannot probe the lock";
    if (probe.l_type != F_WRLCK || probe.l_pid != server) return "the server's lock is gone";
    return "";
  });
  EXPECT_EQ(seen, "");
  close(held);
}

}  // namespace
}  // namespace vinfo_test
