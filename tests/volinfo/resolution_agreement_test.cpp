// The root found without changing directory agrees with the classic
// resolution that enters the start directory and asks for the current
// directory's name, over starts of every kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <cstring>
#include <string>
#include <vector>

#include "limits.hpp"
#include "support/child_process.hpp"
#include "support/temp_tree.hpp"
#include "volume_root.hpp"

namespace vinfo_test {
namespace {

constexpr const char none[] = "(none)";

// The classic resolution, step by step: the start's status, its directory,
// a round trip through the current directory, then the marker searched
// from there up to "/" (whose root is written "/").
std::string classic_root(const std::string &start) {
  struct stat status {};
  if (stat(start.c_str(), &status) != 0) return none;
  std::string dir = start;
  if (!S_ISDIR(status.st_mode)) {
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return none;
    dir.resize(slash);
  }
  char saved[vinfo::path_buffer_size];
  const bool have_saved = getcwd(saved, sizeof saved) != nullptr;
  if (chdir(dir.c_str()) != 0) return none;
  char name[vinfo::path_buffer_size];
  const bool named = getcwd(name, sizeof name) != nullptr;
  if (have_saved && chdir(saved) != 0) return "cannot return";
  if (!named) return none;
  std::string candidate = std::strcmp(name, "/") == 0 ? "" : name;
  for (;;) {
    if (stat((candidate + "/.AppleDesktop").c_str(), &status) == 0) return candidate + "/";
    if (candidate.empty()) return none;
    candidate.resize(candidate.rfind('/'));
  }
}

std::string module_root(const std::string &start) {
  char buffer[vinfo::path_buffer_size];
  if (start.size() >= sizeof buffer) return none;
  std::strcpy(buffer, start.c_str());
  const char *found = vinfo::find_volumeroot(buffer, sizeof buffer);
  return found ? found : none;
}

// Each start on which the two disagree, with both answers; empty when they
// agree on all.  The module's resolution runs first, so that the classic
// one's round trip cannot help it.
std::string disagreements(const std::vector<std::string> &starts) {
  std::string wrong;
  for (const std::string &start : starts) {
    const std::string ours = module_root(start);
    const std::string classic = classic_root(start);
    if (ours != classic) wrong += "'" + start + "': " + ours + " vs " + classic + "; ";
  }
  return wrong;
}

class ResolutionAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat status {};
    if (stat("/.AppleDesktop", &status) == 0) GTEST_SKIP() << "this machine's / is a volume";
    tree.make_volume("vol", "");
    tree.write_file("vol/docs/a.txt", "");
    tree.make_dir("vol/docs/inner");
    tree.write_file("vol/nested/.AppleDesktop", "");
    tree.write_file("vol/nested/x/file", "");
    tree.make_volume("other", "");
    tree.make_symlink("../vol/docs/a.txt", "other/link_to_file");
    tree.make_symlink("../vol/docs", "other/link_to_dir");
    tree.make_symlink("../vol/nested/x", "other/link_to_nested");
    tree.make_symlink("chain2", "links/chain1");
    tree.make_symlink("../vol/docs/inner", "links/chain2");
    tree.make_symlink("missing", "links/broken");
    tree.make_symlink("broken", "links/to_broken");
    tree.make_symlink("loop", "links/loop");
    tree.make_symlink("a.txt/", "vol/docs/through_a_file");
    tree.make_dir("plain/dir");
  }

  // Starts relative to vol/docs and absolute ones across the whole tree.
  std::vector<std::string> starts() const {
    std::vector<std::string> all = {".",
                                    "..",
                                    "./",
                                    "a.txt",
                                    "./a.txt",
                                    "inner",
                                    "inner/",
                                    "inner/.",
                                    "inner/..",
                                    "../docs/a.txt",
                                    "missing",
                                    "./missing",
                                    "../../other/link_to_file",
                                    "../../other/link_to_dir",
                                    "../../other/link_to_dir/a.txt",
                                    "../../links/chain1",
                                    "../../links/broken",
                                    "../../links/to_broken",
                                    "../../links/loop",
                                    "./through_a_file",
                                    "a.txt/",
                                    "a.txt/x",
                                    "",
                                    "/",
                                    "/.",
                                    "/..",
                                    "/no-such-file-at-the-top"};
    for (const char *relative :
         {"", "vol", "vol/", "vol//docs", "vol/docs/a.txt", "vol/docs/inner/../inner", "vol/nested",
          "vol/nested/x/file", "vol/nested/x/../..", "other/link_to_file", "other/link_to_dir",
          "other/link_to_nested", "links", "links/chain1", "links/broken", "links/loop",
          "vol/docs/through_a_file", "plain/dir", "missing/path"}) {
      all.push_back(tree.path(relative));
    }
    return all;
  }

  temp_tree tree;
};

TEST_F(ResolutionAgreement, OverStartsOfEveryKind) {
  const std::string docs = tree.path("vol/docs");
  const std::vector<std::string> all = starts();
  EXPECT_EQ(run_in_child([&]() -> std::string {
              if (chdir(docs.c_str()) != 0) return "cannot enter vol/docs";
              const std::string before = current_directory();
              std::string wrong = disagreements(all);
              if (current_directory() != before) wrong += "the current directory moved";
              return wrong;
            }),
            "");
}

#if !VOLINFO_POSIX_ONLY
// Makes every later openat2 and faccessat2 of this process fail with
// ERROR, as a seccomp filter of a container or a sandbox does (EPERM), or
// an older kernel (ENOSYS).
bool refuse_openat2(int error) {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_faccessat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

TEST_F(ResolutionAgreement, WhereOpenat2AndFaccessat2AreRefused) {
  // The starts are then named the long way, with the same answers, and a
  // writer's refusal of links still holds.
  const std::vector<std::string> all = starts();
  const std::string docs = tree.path("vol/docs"), link = tree.path("other/link_to_dir");
  for (const int error : {EPERM, ENOSYS}) {
    EXPECT_EQ(
        run_in_child([&]() -> std::string {
          if (!refuse_openat2(error)) return "no seccomp filter";
          if (chdir(docs.c_str()) != 0) return "cannot enter vol/docs";
          // Each answer, with standard input open and closed: then a
          // descriptor on the way may be 0.
          const auto wrong_answers = [&] {
            std::string wrong = disagreements(all);
            char name[vinfo::path_buffer_size];
            const int through_link = vinfo::open_and_name_start(link.c_str(), name, sizeof name,
                                                                vinfo::start_links::refuse);
            if (through_link >= 0 || errno != ELOOP) wrong += "a link passed a writer; ";
            const int plain = vinfo::open_and_name_start(docs.c_str(), name, sizeof name,
                                                         vinfo::start_links::refuse);
            if (plain < 0 || name != docs) wrong += "a plain start failed a writer; ";
            if (plain >= 0) close(plain);
            // Whether a directory may be searched is then asked by name.
            char buffer[vinfo::path_buffer_size];
            std::strcpy(buffer, ".");
            if (vinfo::make_path_absolute(buffer, sizeof buffer) == nullptr || buffer != docs) {
              wrong += "the current directory has no name; ";
            }
            return wrong;
          };
          std::string wrong = wrong_answers();
          const int input = dup(STDIN_FILENO);
          close(STDIN_FILENO);
          const std::string without_input = wrong_answers();
          dup2(input, STDIN_FILENO);
          close(input);
          if (!without_input.empty()) wrong += "with standard input closed: " + without_input;
          // A name longer than any buffer of the module's is refused, even
          // by a byte, and not opened cut short.
          std::string too_long;
          while (too_long.size() < vinfo::path_buffer_size) too_long += "a/";
          too_long.resize(vinfo::path_buffer_size);
          if (vinfo::open_directory_without_links(too_long.c_str(), O_RDONLY) != -1 ||
              errno != ENAMETOOLONG) {
            wrong += "a name too long was opened; ";
          }
          return wrong;
        }),
        "")
        << std::strerror(error);
  }
}
#endif

TEST_F(ResolutionAgreement, FromARemovedCurrentDirectory) {
  const std::string doomed = tree.make_dir("doomed");
  const std::vector<std::string> all = starts();
  EXPECT_EQ(run_in_child([&]() -> std::string {
              if (chdir(doomed.c_str()) != 0 || rmdir(doomed.c_str()) != 0) return "no doomed";
              return disagreements(all);
            }),
            "");
}

TEST_F(ResolutionAgreement, ForDirectoriesThatMayNotBeEntered) {
  chmod(tree.root().c_str(), 0755);  // the unprivileged user must reach vol/docs
  tree.make_dir("vol/locked/inner");
  tree.write_file("vol/locked/file", "");
  tree.make_dir("vol/list_only/inner");
  chmod(tree.path("vol/locked").c_str(), 0);
  chmod(tree.path("vol/list_only").c_str(), 0444);
  const std::vector<std::string> all = {
      tree.path("vol/locked"),    tree.path("vol/locked/inner"),    tree.path("vol/locked/file"),
      tree.path("vol/list_only"), tree.path("vol/list_only/inner"), tree.path("vol/docs")};
  const std::string docs = tree.path("vol/docs");
  const std::string wrong = run_unprivileged([&]() -> std::string {
    if (chdir(docs.c_str()) != 0) return "cannot enter vol/docs";
    return disagreements(all);
  });
  chmod(tree.path("vol/locked").c_str(), 0755);
  chmod(tree.path("vol/list_only").c_str(), 0755);
  if (wrong == "skip") GTEST_SKIP() << "cannot drop root here";
  EXPECT_EQ(wrong, "");
}

TEST_F(ResolutionAgreement, InsideAChroot) {
  // There /proc is not mounted, so the module names directories another way.
  tree.make_dir(".AppleDesktop");
  const std::string top = tree.root();
  const std::string wrong = run_in_child([&]() -> std::string {
    if (chroot(top.c_str()) != 0 && (unshare(CLONE_NEWUSER) != 0 || chroot(top.c_str()) != 0)) {
      return "skip";
    }
    if (chdir("/vol/docs") != 0) return "cannot enter /vol/docs";
    std::string found =
        disagreements({".", "..", "../..", "../../..", "/", "/vol/docs/a.txt", "/plain/dir",
                       "/other/link_to_dir", "/links/chain1", "/links/broken", "a.txt"});
    // A name that fills the caller's buffer has no room for its end.
    const std::size_t length = std::strlen("/vol/docs");
    for (const std::size_t size : {length, length + 1}) {
      char buffer[64];
      std::memset(buffer, '#', sizeof buffer);
      std::strcpy(buffer, ".");
      const char *named = vinfo::make_path_absolute(buffer, size);
      const bool fits = size > length;
      if ((named != nullptr) != fits || (fits && std::strcmp(named, "/vol/docs") != 0)) {
        found += "named in " + std::to_string(size) + " bytes: " + (named ? named : "(none)");
      }
      if (buffer[size] != '#') found += "written past " + std::to_string(size) + " bytes; ";
    }
    return found;
  });
  if (wrong == "skip") GTEST_SKIP() << "cannot chroot here";
  EXPECT_EQ(wrong, "");
}

}  // namespace
}  // namespace vinfo_test
