// volinfo check over real trees: every volume found, nested ones included,
// links not followed, unreadable directories skipped, one summary.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Runs the built volinfo program as a child process over directory trees made for each test, and
// compares its exit status, standard output and standard error with exact text or parsed JSON.
// Most tests start from the fixture's small tree and add what they need before running the tool.
// The later ones change the mount table, and skip when the system does not permit it. The statuses
// expected here are 0 for no problems, 1 for volumes with problems, 2 when there is no path to
// check, and 3 when a place could not be looked at, a volume could not be loaded or a PATH had no
// volume.
const std::string tool = VOLINFO_TOOL_PATH;
// Settings that give no findings. Tests append lines to this string to cause a chosen finding, so
// a change that made it produce one would shift the counts expected throughout.
const std::string clean =
    "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nADOUBLE_VER:v2\nCNIDBACKEND:dbd\n";

class ToolCheck : public ::testing::Test {
 protected:
  // Builds three volumes below srv, one of them nested in another, plus a plain directory chain. A
  // fourth volume lies outside srv and is reachable from it only through a symbolic link, so a
  // walk that followed links would list a fourth root.
  void SetUp() override {
    // The tree's root must be searchable by others, because one test runs the tool as user 65534
    // when the tests run as root.
    chmod(tree.root().c_str(), 0755);
    tree.make_volume("srv/alpha", clean);
    // The space after READONLY matters: with it the option counts, and the table shows RO yes with
    // 0 findings.
    tree.make_volume("srv/alpha/nested", clean + "VOLUME_OPTS:READONLY \n");
    // Two findings on purpose: BOGUS is an unknown key, and READONLY lacks its trailing space. The
    // option then does not take effect, so the table shows RO no for this volume.
    tree.make_volume("srv/beta", clean + "BOGUS:1\nVOLUME_OPTS:READONLY\n");
    tree.make_dir("srv/plain/deeper/still");
    tree.make_volume("elsewhere", clean);
    tree.make_symlink(tree.path("elsewhere"), "srv/link_to_elsewhere");
  }
  // GoogleTest makes a new fixture object for each test, so changes one test makes to the tree do
  // not reach the next.
  temp_tree tree;
};

TEST_F(ToolCheck, ListsEveryVolumeAndSumsUp) {
  // srv/alpha is below srv too: each volume is listed once.
  const program_result run = run_program({tool, "check", tree.path("srv"), tree.path("srv/alpha")});
  // The two volumes without findings do not outweigh beta: one volume with problems is enough for
  // status 1.
  EXPECT_EQ(run.exit_status, 1);
  const std::string expected =
      "VERDICT    RO  MAC_CODEPAGE      VOL_CODEPAGE ADOUBLE CNID     FINDINGS  ROOT\n"
      "ok         no  MAC_ROMAN         UTF8         v2      dbd             0  " +
      tree.path("srv/alpha") +
      "/\n"
      "ok         yes MAC_ROMAN         UTF8         v2      dbd             0  " +
      tree.path("srv/alpha/nested") +
      "/\n"
      "problems   no  MAC_ROMAN         UTF8         v2      dbd             2  " +
      tree.path("srv/beta") +
      "/\n"
      "  unknown volume information: BOGUS, 1\n"
      "  2 findings (option-without-space, unknown-key): volinfo lint " +
      tree.path("srv/beta") +
      "/\n"
      "3 volumes, 1 with problems\n";
  // Compares the whole output, so column widths, row order and the summary are all fixed here. The
  // hint names the codes in alphabetical order, while the JSON findings put unknown-key first.
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "") << "no progress when standard error is not a terminal";
}

// The hint is a command that shows what the check counted: it names the
// policy, --ignore and --severity the check ran with.
TEST_F(ToolCheck, TheHintsLintJudgesAsTheCheckDid) {
  // The space in the file name is deliberate: it forces the hint to quote the policy argument so
  // that it can be pasted into a shell.
  tree.write_file("site policy", "[*]\nunknown-key = error\n");
  const std::string policy = tree.path("site policy");
  const program_result run =
      run_program({tool, "check", "--policy=" + policy, "--ignore=carriage-return",
                   "--severity=info", tree.path("srv/beta")});
  // Only the argument with a space is quoted, and as a whole, option name included. No setting in
  // beta has a carriage return, so ignoring that code leaves the count at 2.
  const std::string hint =
      "  2 findings (option-without-space, unknown-key): volinfo lint '--policy=" + policy +
      "' --ignore=carriage-return --severity=info " + tree.path("srv/beta") + "/\n";
  EXPECT_NE(run.out.find(hint), std::string::npos) << run.out;
  const program_result plain = run_program({tool, "check", tree.path("srv/beta")});
  // Without options the path follows "volinfo lint" directly, so defaults are not spelled out in
  // the hint.
  EXPECT_NE(plain.out.find("): volinfo lint " + tree.path("srv/beta") + "/\n"), std::string::npos)
      << plain.out;
}

TEST_F(ToolCheck, EscapedAndLongValuesKeepTheColumnsAligned) {
  // The value holds three terminal control sequences. Written escaped, it takes more characters
  // than it has bytes, so a width computed from the raw bytes would push the later columns out of
  // line.
  tree.make_volume("odd/escaped", "MAC_CHARSET:MAC\x1b[2J\x1b[2J\x1b[2J\nVOL_CHARSET:UTF8\n");
  // Forty characters are far wider than the CNID column, which must not move the columns after it.
  tree.make_volume("odd/long", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:" +
                                   std::string(40, 'b') + "\n");
  const program_result run = run_program({tool, "check", tree.path("odd")});
  std::istringstream lines(run.out);
  std::string heading, line;
  std::getline(lines, heading);
  const std::size_t findings_column = heading.find("FINDINGS");
  // Counts only volume rows: the loop header leaves rows alone, and the body raises it after the
  // indented reason lines have been passed over. It stops after two rows or at the end of the
  // output.
  for (int rows = 0; rows < 2 && std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0) continue;  // a reason under its row
    ++rows;
    // FINDINGS is 8 characters wide and its numbers are right-aligned, so the two spaces before
    // the root start at the heading's position plus 8. The root is absolute, hence the slash in
    // the search.
    EXPECT_EQ(line.find("  /"), findings_column + 8) << line;
  }
}

TEST_F(ToolCheck, GivesAnObjectPerVolumeInJson) {
  const program_result run = run_program({tool, "check", "--format=json", tree.path("srv")});
  const auto check = nlohmann::json::parse(run.out);
  EXPECT_EQ(check.at("tool"), "volinfo");
  EXPECT_EQ(check.at("schema_version"), 4);
  // The summary counts each volume once, by its verdict, and adds up.
  EXPECT_EQ(check.at("summary"), nlohmann::json({{"volumes", 3},
                                                 {"ok", 2},
                                                 {"problems", 1},
                                                 {"locked", 0},
                                                 {"unloadable", 0},
                                                 {"not_looked_at", 0},
                                                 {"without_volume", 0},
                                                 {"findings_accepted", 0},
                                                 {"findings_below_severity", 0},
                                                 {"policy_sections_not_applied", 0}}));
  EXPECT_GE(check.at("duration_seconds").get<double>(), 0.0);
  const auto &volumes = check.at("volumes");
  // Must be an ASSERT: indexing a const JSON array past its end is undefined, so the test has to
  // stop before volumes[2] if the count is wrong.
  ASSERT_EQ(volumes.size(), 3u);
  // Volumes come in the order alpha, alpha/nested, beta, which makes beta index 2 and the nested
  // read-only volume index 1.
  const auto &beta = volumes[2];
  EXPECT_EQ(beta.at("root_path"), tree.path("srv/beta") + "/");
  EXPECT_EQ(beta.at("verdict"), "problems");
  EXPECT_EQ(beta.at("record").at("cnid_backend"), "dbd");
  EXPECT_EQ(beta.at("findings").size(), 2u);
  EXPECT_EQ(beta.at("findings")[0].at("code"), "unknown-key");
  EXPECT_EQ(
      beta.at("messages")[0],
      nlohmann::json({{"code", "unknown-key"}, {"text", "unknown volume information: BOGUS, 1"}}));
  EXPECT_EQ(volumes[1].at("record").at("volume_options_keywords")[0], "READONLY");
  // A finding says the same in check as in lint.
  const auto linted = nlohmann::json::parse(
      run_program({tool, "lint", "--json", "--ignore=readable-by-others", tree.path("srv/beta")})
          .out);
  // Ignoring readable-by-others leaves lint with the same two findings, so the arrays can be
  // compared index by index.
  ASSERT_EQ(linted.size(), 2u);
  EXPECT_EQ(beta.at("findings")[0], linted[0]);
  EXPECT_EQ(beta.at("findings")[1], linted[1]);
}

TEST_F(ToolCheck, WhatIsNoVolumeAndWhatCannotBeLookedAt) {
  // A dangling marker marks no volume, and a directory that holds none,
  // with no volume around it (an unmounted share's mount point), is said
  // and not passed; a missing PATH is not looked at: the other PATHs are
  // still checked.
  tree.make_symlink("nowhere", "srv/plain/.AppleDesktop");
  const std::string empty = tree.make_dir("empty");
  // A row ends with the root, a slash and a newline, so the absence of that ending shows that the
  // dangling marker made no row.
  const program_result in_plain = run_program({tool, "check", tree.path("srv/plain")});
  EXPECT_EQ(in_plain.out.find("srv/plain/\n"), std::string::npos) << in_plain.out;
  const program_result none = run_program({tool, "check", "--format=json", empty});
  EXPECT_EQ(none.exit_status, 3);
  // Compares the complete array, so an extra entry would fail as well. The path is pasted into
  // JSON text unescaped, which works as long as it holds no quote or backslash.
  EXPECT_EQ(nlohmann::json::parse(none.out).at("without_volume"),
            nlohmann::json::parse(R"([{"path": ")" + empty + R"(",
                                      "reason": "no volume is at or below it, and none holds it"}])"))
      << none.out;
  const program_result none_text = run_program({tool, "check", empty});
  EXPECT_EQ(none_text.out, "no volume: " + empty +
                               ": no volume is at or below it, and none holds it\n"
                               "0 volumes, 0 with problems, 1 PATH without a volume\n");
  // A PATH inside a volume stands for that volume, as for every command.
  tree.make_dir("srv/alpha/docs/deeper");
  const program_result inside = run_program({tool, "check", tree.path("srv/alpha/docs")});
  EXPECT_NE(inside.out.find(tree.path("srv/alpha") + "/\n"), std::string::npos) << inside.out;
  // The count is 1, not 2: the search goes up from docs to alpha, but alpha/nested is not below
  // docs and so is not walked.
  EXPECT_NE(inside.out.find("1 volume, "), std::string::npos) << inside.out;
  EXPECT_NE(inside.exit_status, 3) << inside.out;
  const program_result missing =
      run_program({tool, "check", tree.path("missing"), tree.path("srv/alpha")});
  // Status 3 although 0 volumes have problems: a check that missed a PATH does not pass, even when
  // what it did see was fine.
  EXPECT_EQ(missing.exit_status, 3);
  EXPECT_NE(missing.out.find(tree.path("srv/alpha/nested") + "/\n"), std::string::npos)
      << missing.out;
  EXPECT_NE(missing.out.find("not looked at: " + tree.path("missing") +
                             ": No such file or directory\n2 volumes, 0 with problems, 1 place "
                             "not looked at\n"),
            std::string::npos)
      << missing.out;
  // The missing path is reported on both streams, in different words: in the results on standard
  // output and as an error on standard error.
  EXPECT_EQ(missing.err,
            "volinfo: cannot read " + tree.path("missing") + ": No such file or directory\n");
}

TEST_F(ToolCheck, AVolumeWhoseNameTheLoaderCannotTakeIsListedAsSuch) {
  // A root of 4094 bytes is a volume whose settings file cannot be named;
  // in a directory of 4095 bytes a root's name, with its "/", no longer
  // fits at all.
  const std::string fits = tree.make_deep_dir("deep/a", 4094, ".AppleDesktop");
  // Cuts the marker's name off the absolute path, leaving the 4095-byte directory itself.
  const std::string too_long =
      tree.path(tree.make_deep_dir("deep/b", 4095, ".AppleDesktop")).substr(0, 4095);
  const program_result run = run_program({tool, "check", tree.path("deep")});
  EXPECT_EQ(run.exit_status, 3);
  // Removes "/.AppleDesktop", which is 1 + 13 = 14 characters, to get from the marker back to the
  // volume's root.
  const std::string root = tree.path(fits.substr(0, fits.size() - 14)) + "/";
  EXPECT_NE(
      run.out.find("unloadable -   -                 -            -       -               0  " +
                   root + "\n  error opening volinfo (" + root +
                   ".AppleDesktop/.volinfo): File name too long\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("so it can hold no volume the server could load"), std::string::npos);
  EXPECT_NE(run.out.find("1 volume, 0 with problems, 1 unloadable, 1 place not looked at\n"),
            std::string::npos)
      << run.out;
  // Checked from within, as its name is too long to give, it is said so too.
  const program_result within =
      run_program({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" check .", tool, too_long});
  EXPECT_EQ(within.exit_status, 3) << within.err;
  EXPECT_NE(within.out.find(too_long + ": its name is longer than the 4095 bytes the loader takes"),
            std::string::npos)
      << within.out;
}

TEST_F(ToolCheck, ChecksThePathsAFileListsAsTheTimerDoes) {
  // The comment and the blank line must be skipped, not taken as paths. Alpha brings its nested
  // volume with it, so two listed paths give 3 volumes.
  const std::string list =
      tree.write_file("check-paths", "# the shares\n" + tree.path("srv/alpha") + "\n\n" +
                                         tree.path("srv/beta") + "\n");
  const program_result run = run_program({tool, "check", "--paths-from=" + list});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_NE(run.out.find("3 volumes, 1 with problems\n"), std::string::npos) << run.out;
  const program_result missing = run_program({tool, "check", "--paths-from=" + tree.path("none")});
  // A list that cannot be read gives 3, while one that is read but names no path gives 2.
  EXPECT_EQ(missing.exit_status, 3);
  EXPECT_NE(missing.err.find("cannot read " + tree.path("none")), std::string::npos);
  const std::string empty = tree.write_file("empty-list", "# nothing yet\n");
  EXPECT_EQ(run_program({tool, "check", "--paths-from=" + empty}).exit_status, 2)
      << "an empty list must not check the current directory";
}

TEST_F(ToolCheck, KeepsAHundredFindingsOfACodeAndCountsThemAll) {
  std::string lines = clean;
  // Each line has a different key but the same finding code, so 101 findings fall under one code,
  // one more than the 100 kept. The full number survives in finding_count.
  for (int i = 0; i < 101; ++i) lines += "BOGUS" + std::to_string(i) + ":1\n";
  tree.make_volume("many/share", lines);
  const program_result run = run_program({tool, "check", "--format=json", tree.path("many")});
  const auto volumes = nlohmann::json::parse(run.out).at("volumes");
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].at("findings").size(), 100u);
  EXPECT_EQ(volumes[0].at("finding_count"), 101);
}

TEST_F(ToolCheck, ACleanTreeExitsZeroAndTheCurrentDirectoryIsDot) {
  // The second argument is the directory the tool is run in, so "." means alpha and finds alpha
  // and its nested volume.
  const program_result run = run_program({tool, "check", "."}, tree.path("srv/alpha"));
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_NE(run.out.find("2 volumes, 0 with problems\n"), std::string::npos) << run.out;
}

// Without a PATH, check checks the installed list of paths, as the unit
// does (VOLINFO_CHECK_PATHS names it in place of /etc/volinfo/check-paths),
// never the tree it is run from; it says so when there is none.
TEST_F(ToolCheck, WithoutAPathItChecksTheInstalledList) {
  tree.write_file("check-paths", "# the shares\n" + tree.path("srv/alpha") + "\n");
  const std::string list = tree.path("check-paths");
  // Goes through env so that the variable is set for the child alone and the test process's
  // environment stays as it was.
  const auto check_in = [&](const std::string &paths, const std::string &directory) {
    return run_program({"/usr/bin/env", "VOLINFO_CHECK_PATHS=" + paths, tool, "check"}, directory);
  };
  // Run from beta, which has problems: checking the current directory by mistake would give 1
  // instead of 0.
  const program_result listed = check_in(list, tree.path("srv/beta"));
  EXPECT_EQ(listed.exit_status, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("2 volumes, 0 with problems\n"), std::string::npos) << listed.out;
  // Run from alpha, which has none: falling back to the current directory would give 0 and a
  // table, not 2 and empty output.
  const program_result none = check_in(tree.path("no-list"), tree.path("srv/alpha"));
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("volinfo: check needs a PATH: none was given, and there is no list of "
                          "paths to check at " +
                          tree.path("no-list") + "\n"),
            std::string::npos)
      << none.err;
}

TEST_F(ToolCheck, AnUnreadableDirectoryIsListedAndFailsTheCheck) {
  const std::string hidden = tree.make_dir("srv/hidden");
  tree.make_volume("srv/hidden/inside", clean);
  // Done after the volume inside is made, since an ordinary user could not create it once the mode
  // is 0.
  chmod(hidden.c_str(), 0);
  // The unprivileged user may read the settings, and so may anyone.
  for (const char *volume : {"srv/alpha", "srv/alpha/nested", "srv/beta"}) {
    chmod(tree.path(std::string(volume) + "/.AppleDesktop/.volinfo").c_str(), 0644);
  }
  std::vector<std::string> argv = {tool, "check", tree.path("srv")};
  if (geteuid() == 0) {
    // Root reads every directory: check as the unprivileged user.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // The build may lie where that user cannot reach it (a private folder).
    if (run_program({argv[0], argv[1], argv[2], argv[3], tool, "--version"}).exit_status != 0) {
      chmod(hidden.c_str(), 0755);
      GTEST_SKIP() << "the unprivileged user cannot run the tool from this build";
    }
  }
  const program_result run = run_program(argv);
  // Restored before the expectations so that the tree can be removed again, whatever they find.
  chmod(hidden.c_str(), 0755);
  // What was not looked at is listed, counted, and fails the check.
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_NE(run.out.find("not looked at: " + hidden + ": Permission denied\n"), std::string::npos)
      << run.out;
  // The volume inside the hidden directory is not counted. Mode 0644 gives each of the three
  // settings files one finding below the default severity, hence the 3. Beta's problems alone
  // would give status 1; the place not looked at raises it to 3.
  EXPECT_NE(run.out.find("3 volumes, 1 with problems, 1 place not looked at, 3 findings below "
                         "--severity=warning\n"),
            std::string::npos)
      << run.out;
}

TEST_F(ToolCheck, ShowsProgressOnATerminalOnly) {
  // The progress line is expected at 256 directories, so 300 are made to be sure the walk gets
  // that far.
  for (int i = 0; i < 300; ++i) tree.make_dir("srv/plain/many/d" + std::to_string(i));
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // script runs the command on a pseudo-terminal and copies what appears there to its own standard
  // output, so the progress text is looked for in out. The inner quotes are for the shell that
  // script starts.
  const program_result on_terminal = run_program(
      {"/usr/bin/script", "-qec", "'" + tool + "' check '" + tree.path("srv") + "'", "/dev/null"});
  EXPECT_NE(on_terminal.out.find("volinfo: 256 directories, 3 volumes"), std::string::npos)
      << on_terminal.out;
  EXPECT_EQ(run_program({tool, "check", tree.path("srv")}).err, "");
}

// SOURCE mounted on DIR (with mount(2)'s TYPE and FLAGS; a bind mount ignores
// TYPE) for the test's life.
class mounted {
 public:
  // A failed mount does not throw; it is remembered in done_, so the test can skip and the
  // destructor knows there is nothing to undo.
  mounted(const std::string &source, const std::string &dir, const char *type, unsigned long flags)
      : dir_(dir), done_(::mount(source.c_str(), dir.c_str(), type, flags, nullptr) == 0) {}
  ~mounted() {
    // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree at once,
    // even if something still uses it.
    if (done_) umount2(dir_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same directory a second time.
  mounted(const mounted &) = delete;
  mounted &operator=(const mounted &) = delete;
  bool done() const { return done_; }

 private:
  std::string dir_;
  bool done_;
};

TEST_F(ToolCheck, StaysOnTheFileSystemOfEachPathUnlessAsked) {
  // A tmpfs is another file system; a bind mount of a directory of the
  // same file system is walked, as its device is the walk's.
  tree.make_dir("srv/other_fs");
  tree.make_dir("srv/bound");
  // These locals are destroyed before the fixture's tree, so the mounts are gone before the tree
  // is deleted. Otherwise deleting srv/bound would reach through to elsewhere.
  const mounted other("none", tree.path("srv/other_fs"), "tmpfs", 0);
  const mounted bound(tree.path("elsewhere"), tree.path("srv/bound"), "none", MS_BIND);
  if (!other.done() || !bound.done()) GTEST_SKIP() << "mounting needs CAP_SYS_ADMIN";
  // Made after the mount so that the volume lands on the tmpfs; made earlier, it would be hidden
  // beneath it.
  tree.make_volume("srv/other_fs/vol", clean);

  // The volumes found and the places not looked at, with the exit status.
  const auto roots = [this](const std::vector<std::string> &options) {
    std::vector<std::string> argv = {tool, "check", "--format=json"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(tree.path("srv"));
    const program_result run = run_program(argv);
    std::vector<std::string> found;
    const auto check = nlohmann::json::parse(run.out);
    for (const auto &volume : check.at("volumes")) {
      found.push_back(volume.at("root_path").get<std::string>());
    }
    for (const auto &place : check.at("not_looked_at")) {
      found.push_back("not looked at: " + place.at("path").get<std::string>() + ": " +
                      place.at("reason").get<std::string>());
    }
    found.push_back("exit " + std::to_string(run.exit_status));
    return found;
  };
  // srv/bound is itself a root, because the directory bound there, elsewhere, is a volume.
  const std::vector<std::string> same_fs = {
      tree.path("srv/alpha") + "/", tree.path("srv/alpha/nested") + "/",
      tree.path("srv/beta") + "/", tree.path("srv/bound") + "/"};
  // The mount point not entered is said, and the check is not passed.
  std::vector<std::string> staying = same_fs;
  staying.insert(staying.end(), {"not looked at: " + tree.path("srv/other_fs") +
                                     ": another file system is mounted here; --cross-mounts "
                                     "enters it",
                                 "exit 3"});
  EXPECT_EQ(roots({}), staying);
  std::vector<std::string> every = same_fs;
  every.insert(every.end(),
               {tree.path("srv/other_fs/vol") + "/", "exit 1"});  // the fixture's problems
  EXPECT_EQ(roots({"--cross-mounts"}), every);
  const program_result text = run_program({tool, "check", tree.path("srv")});
  EXPECT_NE(
      text.out.find("\nnot looked at: " + tree.path("srv/other_fs") + ": another file system"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(", 1 place not looked at\n"), std::string::npos) << text.out;
}

TEST(ToolCheckAtTheTop, ChecksTheFileSystemRootByItsOneSlash) {
  // A private root holding a volume, with the system's programs and this
  // build bound into it; the tool checks "/" there.
  temp_tree tree;
  const std::string new_root = tree.make_dir("root");
  // Strips the program's part from its path, so /x/build/bin/volinfo becomes /x/build, the
  // directory to bind into the private root.
  const std::string build = std::string(VOLINFO_TOOL_PATH)
                                .substr(0, std::string(VOLINFO_TOOL_PATH).rfind("/bin/volinfo"));
  // Namespaces, mounts and chroot are confined to a child process, which hands back a string:
  // "skip", a description of what failed, or the roots found.
  const std::string said = run_in_child([&]() -> std::string {
    // Tries a mount namespace alone, which needs privilege, then one together with a user
    // namespace, which some systems allow to ordinary users.
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip";
    // Marks the existing mounts private first, so that those made below do not spread to the
    // system outside.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", new_root.c_str(), "tmpfs", 0, nullptr) != 0) {
      return "skip";
    }
    // /proc too, which the sanitizers' runtime reads; each of these is
    // another file system than the private root's, so check leaves it.
    for (const std::string &dir : {std::string("/usr"), std::string("/lib"), std::string("/lib64"),
                                   std::string("/bin"), std::string("/proc"), build}) {
      struct stat status {};
      // lstat, not stat, so that a directory which is a link on this system, such as /bin to
      // usr/bin, is recreated as a link. Names that do not exist, as /lib64 may not, are passed
      // over.
      if (lstat(dir.c_str(), &status) != 0) continue;
      const std::string inside = new_root + dir;
      if (S_ISLNK(status.st_mode)) {
        char target[4096];
        // readlink does not terminate its result; one byte is held back for the zero added after
        // it.
        const ssize_t got = readlink(dir.c_str(), target, sizeof target - 1);
        if (got < 0) return "cannot read " + dir;
        target[got] = '\0';
        std::filesystem::create_symlink(target, inside);
        continue;
      }
      std::filesystem::create_directories(inside);
      if (mount(dir.c_str(), inside.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        return "cannot bind " + dir;
      }
    }
    std::filesystem::create_directories(new_root + "/vol/.AppleDesktop");
    std::ofstream(new_root + "/vol/.AppleDesktop/.volinfo") << clean;
    // The chdir must follow the chroot: until then the working directory still lies outside the
    // new root.
    if (chroot(new_root.c_str()) != 0 || chdir("/") != 0) return "skip";
    // The build was bound at its own path, so the same tool path still works after the chroot.
    const program_result run = run_program({VOLINFO_TOOL_PATH, "check", "--format=json", "/"});
    // The file systems bound in are each said, and nothing else is.
    if (run.exit_status != 3) return "exit " + std::to_string(run.exit_status) + ": " + run.err;
    std::string roots;
    const auto check = nlohmann::json::parse(run.out);
    for (const auto &volume : check.at("volumes")) {
      roots += volume.at("root_path").get<std::string>() + " ";
    }
    for (const auto &place : check.at("not_looked_at")) {
      // A reason that does not mention the option means something other than a mount boundary
      // stopped the walk; the entry is returned as text, which fails the comparison at the end.
      if (place.at("reason").get<std::string>().find("--cross-mounts") == std::string::npos) {
        return "not looked at: " + place.dump();
      }
    }
    // Without the volume, "/" is the PATH that holds none.
    std::filesystem::remove_all("/vol");
    const program_result empty = run_program({VOLINFO_TOOL_PATH, "check", "--format=json", "/"});
    const auto without = nlohmann::json::parse(empty.out);
    for (const auto &place : without.at("without_volume")) {
      roots += "without: " + place.at("path").get<std::string>() + " ";
    }
    return roots;
  });
  if (said == "skip") GTEST_SKIP() << "cannot make a private root here";
  // The root must read "/vol/", not "//vol/". The spaces come from the loops, which add one after
  // each entry.
  EXPECT_EQ(said, "/vol/ without: / ");
}

TEST(ToolCheckAtTheTop, OnAFileSystemThatTellsNoEntrysTypeEachIsAskedForIt) {
  // ext2 without its filetype feature lists every entry as DT_UNKNOWN:
  // the walk asks each for its status and finds what it finds elsewhere.
  if (access("/usr/sbin/mke2fs", X_OK) != 0 || access("/bin/mount", X_OK) != 0) {
    GTEST_SKIP() << "no mke2fs or mount";
  }
  temp_tree tree;
  // The two trees get the same contents, one on the image and one on the ordinary file system,
  // whose output serves as the expected result.
  const std::string image = tree.path("untyped.img"), top = tree.make_dir("untyped");
  const std::string plain = tree.make_dir("typed");
  const program_result made =
      run_program({"/usr/sbin/mke2fs", "-q", "-F", "-t", "ext2", "-O", "^filetype", image, "4M"});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  // Makes two volumes: vol, with one unknown key, and linked, whose marker is a symbolic link to
  // store. Store has a settings file but no marker, and link_to_vol is a link the walk must not
  // follow, so neither adds a root.
  const auto fill = [](const std::string &at) {
    for (const char *dir : {"/srv/vol/.AppleDesktop", "/srv/plain/deeper", "/srv/store"}) {
      std::filesystem::create_directories(at + dir);
    }
    std::ofstream(at + "/srv/vol/.AppleDesktop/.volinfo") << clean + "BOGUS:1\n";
    std::ofstream(at + "/srv/plain/file") << "";
    std::ofstream(at + "/srv/store/.volinfo") << clean;
    std::filesystem::create_directories(at + "/srv/linked");
    std::filesystem::create_directory_symlink("../store", at + "/srv/linked/.AppleDesktop");
    std::filesystem::create_directory_symlink("vol", at + "/srv/link_to_vol");
  };
  fill(plain);
  const std::string said = run_in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "skip";
    }
    if (run_program({"/bin/mount", "-o", "loop", image, top}).exit_status != 0) return "skip";
    // Must come after the mount, or the files would go into the directory beneath the image.
    fill(top);
    const program_result run = run_program({VOLINFO_TOOL_PATH, "check", top + "/srv"});
    std::string out = run.out + "exit " + std::to_string(run.exit_status);
    // The trees have different paths, so both outputs get the same placeholder. The loop ends
    // because "TOP" does not contain the absolute path being replaced.
    for (std::size_t at; (at = out.find(top)) != std::string::npos;)
      out.replace(at, top.size(), "TOP");
    return out;
  });
  if (said == "skip") GTEST_SKIP() << "cannot mount a file system image here";
  const program_result typed = run_program({tool, "check", plain + "/srv"});
  std::string expected = typed.out + "exit " + std::to_string(typed.exit_status);
  for (std::size_t at; (at = expected.find(plain)) != std::string::npos;) {
    expected.replace(at, plain.size(), "TOP");
  }
  // Without this, two runs that were wrong in the same way, such as both finding nothing, would
  // still compare equal.
  EXPECT_NE(expected.find("2 volumes, 1 with problems"), std::string::npos) << expected;
  EXPECT_EQ(said, expected);
}

}  // namespace
}  // namespace vinfo_test
