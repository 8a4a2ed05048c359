// volinfo set, unset and lint --fix on real files: every other line kept,
// values checked first, and changes that real processes racing with loads,
// with each other and with SIGKILL never see half done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/commands.hpp"
#include "common/option_table.hpp"
#include "common/settings/settings_lint.hpp"
#include "support/loaded_record.hpp"
#include "support/lock_holder.hpp"
#include "support/record_fields.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

// Most tests here start from one volume with a deliberately uneven settings file, run the tool on
// it as a separate program, and compare exit status, messages and the file's exact bytes. The
// racing tests instead fork children that call the set command or the loader in their own process,
// and judge them by exit status and by what the file holds afterwards. One test reads a system
// call trace to check the order in which a new file is made, flushed and put in place. The last
// tests compare loaded records and lint findings before and after fixes, and check set's refusals
// against the lint.
const std::string tool = VOLINFO_TOOL_PATH;

// Runs "volinfo set --quiet ARGS..." in this process, as the tool's main
// would (quiet: the races below make thousands of changes).
int set_here(std::vector<std::string> args) {
  // The command name goes in front because the command is given a whole argument vector. Three
  // arguments from a caller thus become a count of 5.
  args.insert(args.begin(), {"set", "--quiet"});
  std::vector<char *> argv;
  // The pointers lead into the strings of args, so args must not change once this loop has begun.
  // The null pointer added after it is not part of the count passed on.
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return volinfo_tool::run_command(volinfo_tool::set_command, static_cast<int>(args.size()),
                                   argv.data());
}

// Waits for every child in CHILDREN; how many did not exit with 0.
int failed_children(const std::vector<pid_t> &children) {
  int failed = 0;
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and counts as failed too. With children that
    // ended by exit 0, exit 3 and SIGKILL the result is 2.
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return failed;
}

// Lists whatever stands beside the settings file in DIR, hidden names included. An empty result
// therefore means that no temporary file of a writer was left behind.
std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != ".volinfo") names.push_back(name);
  }
  return names;
}

// A log callback that drops its messages; it has C linkage to suit the library's C interface.
extern "C" void ignore_message(void *, const char *) {}

// Gives each test its own volume holding the text of original, with root as the path handed to the
// tool and file as the settings file inside it. Tests that need other contents overwrite file, so
// nothing carries over from one test to the next.
class SettingsChange : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tree.make_volume("share", original);
    // The two parts are joined without a slash, so root has to end in one.
    file = root + ".AppleDesktop/.volinfo";
  }
  program_result run_tool(const std::vector<std::string> &args) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
  }
  // Each odd line stands for a case a rewrite could spoil: a line without a colon, an empty line,
  // an unknown key with a trailing space, a key given twice, and a last line without its line end.
  // The first step of the next test shows the repeated key become one line at the place of the
  // first; the second shows the missing line end added once a line has to follow it.
  const std::string original =
      "# a comment without a colon\n"
      "MAC_CHARSET:MAC_ROMAN\n"
      "\n"
      "SOMETHING_ELSE:kept as it is \n"
      "CNIDBACKEND:first\n"
      "VOLUME_OPTS:USEDOTS NODEV \n"
      "CNIDBACKEND:second\n"
      "VOL_CHARSET:UTF8";  // no line end at the end
  temp_tree tree;
  std::string root, file;
};

TEST_F(SettingsChange, SetAndUnsetKeepEveryOtherLineByteForByte) {
  struct step {
    std::vector<std::string> args;
    std::string expected;
  };
  // The steps build on each other: each one starts from the file the step before it left, so a row
  // cannot be moved or dropped without changing the expected texts after it. VOLUME_OPTS, for one,
  // goes from USEDOTS NODEV to USEDOTS NODEV READONLY, then USEDOTS READONLY, then NODEV USEDOTS,
  // then NODEV USEDOTS READONLY.
  const step steps[] = {
      {{"set", root, "CNIDBACKEND", "dbd"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "CNIDBACKEND:dbd\nVOLUME_OPTS:USEDOTS NODEV \nVOL_CHARSET:UTF8"},
      {{"set", root, "CNIDDBDPORT", "4700"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "CNIDBACKEND:dbd\nVOLUME_OPTS:USEDOTS NODEV \nVOL_CHARSET:UTF8\nCNIDDBDPORT:4700\n"},
      {{"set", "--add", root, "VOLUME_OPTS", "READONLY"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "CNIDBACKEND:dbd\nVOLUME_OPTS:USEDOTS NODEV READONLY \nVOL_CHARSET:UTF8\n"
       "CNIDDBDPORT:4700\n"},
      {{"unset", root, "VOLUME_OPTS", "NODEV"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "CNIDBACKEND:dbd\nVOLUME_OPTS:USEDOTS READONLY \nVOL_CHARSET:UTF8\nCNIDDBDPORT:4700\n"},
      {{"set", root, "VOLCASEFOLD", "MTOULOWER", "UTOMUPPER"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "CNIDBACKEND:dbd\nVOLUME_OPTS:USEDOTS READONLY \nVOL_CHARSET:UTF8\nCNIDDBDPORT:4700\n"
       "VOLCASEFOLD:MTOULOWER UTOMUPPER \n"},
      {{"unset", root, "CNIDBACKEND"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "VOLUME_OPTS:USEDOTS READONLY \nVOL_CHARSET:UTF8\nCNIDDBDPORT:4700\n"
       "VOLCASEFOLD:MTOULOWER UTOMUPPER \n"},
      // Keywords in one argument, however spaced, are written one space
      // apart, each once; without --add they replace those in effect.
      {{"set", root, "VOLUME_OPTS", "NODEV  USEDOTS ", "NODEV"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "VOLUME_OPTS:NODEV USEDOTS \nVOL_CHARSET:UTF8\nCNIDDBDPORT:4700\n"
       "VOLCASEFOLD:MTOULOWER UTOMUPPER \n"},
      {{"set", "--add", root, "VOLUME_OPTS", "USEDOTS", "READONLY"},
       "# a comment without a colon\nMAC_CHARSET:MAC_ROMAN\n\nSOMETHING_ELSE:kept as it is \n"
       "VOLUME_OPTS:NODEV USEDOTS READONLY \nVOL_CHARSET:UTF8\nCNIDDBDPORT:4700\n"
       "VOLCASEFOLD:MTOULOWER UTOMUPPER \n"},
  };
  for (const step &s : steps) {
    const program_result run = run_tool(s.args);
    EXPECT_EQ(run.exit_status, 0) << s.args[0] << " " << s.args.back() << ": " << run.err;
    EXPECT_EQ(contents(file), s.expected) << s.args[0] << " " << s.args.back();
  }
  // The bytes alone do not show that the loader understands them, so the final file is also
  // loaded: the three keywords must arrive as three option bits and the port as the number 4700.
  load_outcome loaded;
  load(root, loaded);
  EXPECT_EQ(loaded.vi.volume_options, VOL_OPT_NODEV | VOL_OPT_USEDOTS | VOL_OPT_READONLY);
  EXPECT_EQ(loaded.vi.cnid_dbd_port, 4700);
  EXPECT_EQ(leftovers(root + ".AppleDesktop"), std::vector<std::string>{});
}

TEST_F(SettingsChange, ARefusedValueLeavesTheFileUntouched) {
  // The inode number is kept because equal contents would not reveal a rewrite: a writer that
  // replaces the file by renaming a new one over it leaves a different inode, even with the same
  // bytes.
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const std::vector<std::vector<std::string>> refused = {
      {"CNIDDBDPORT", "0"},       {"CNIDDBDPORT", "70000"}, {"CNIDDBDPORT", "47x"},
      {"ADOUBLE_VER", "v9"},      {"VOLUME_OPTS", "BOGUS"}, {"VOLUME_OPTS", "usedots"},
      {"MAC_CHARSET", "NO-SUCH"}, {"CNIDBACKEND", "a\nb"},  {"CNIDBACKEND", "dbd\r"},
      {"CNIDBACKEND", " dbd"},    {"NO_SUCH_KEY", "x"},
  };
  for (const auto &value : refused) {
    const program_result run = run_tool({"set", root, value[0], value[1]});
    EXPECT_EQ(run.exit_status, 2) << value[0] << " " << value[1];
    // A find that may start at position 0 alone is a test for a prefix. The reason after the colon
    // differs from value to value and is not compared.
    EXPECT_EQ(run.err.rfind("volinfo: cannot set " + value[0] + ": ", 0), 0u) << run.err;
  }
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(contents(file), original);
}

TEST_F(SettingsChange, AddingLeavesOutWhatTookNoEffectAndSaysSo) {
  // Two words here take no effect, for different reasons: BOGUS is no keyword, and NODEV has no
  // space after it, which the loader needs to recognise a keyword. Adding READONLY must not
  // quietly bring NODEV into force, so the new line holds USEDOTS and READONLY.
  tree.write_file("share/.AppleDesktop/.volinfo", "VOLUME_OPTS:USEDOTS BOGUS NODEV\n");
  const program_result run = run_tool({"set", "--add", root, "VOLUME_OPTS", "READONLY"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(contents(file), "VOLUME_OPTS:USEDOTS READONLY \n");
  EXPECT_EQ(run.err,
            "volinfo: VOLUME_OPTS had BOGUS written, which took no effect; it is left out\n"
            "volinfo: VOLUME_OPTS had NODEV written, which took no effect; it is left out\n" +
                file + ": changed\n");
}

TEST_F(SettingsChange, AMisusedCommandLineChangesNothing) {
  const struct {
    std::vector<std::string> args;
    const char *says;
  } misuses[] = {
      {{"set", root}, "set needs a PATH, a KEY and a VALUE"},
      {{"set", root, "CNIDBACKEND"}, "set needs a PATH, a KEY and a VALUE"},
      {{"set", root, "VOLUME_OPTS"}, "set needs a PATH, a KEY and a VALUE"},
      {{"set", "--add", root, "CNIDBACKEND", "x"}, "--add is for VOLUME_OPTS and VOLCASEFOLD"},
      {{"set", root, "CNIDBACKEND", "a", "b"}, "set takes one VALUE for this key"},
      {{"unset", root}, "unset needs a PATH and a KEY"},
      {{"unset", root, "CNIDBACKEND", "first"}, "KEYWORDs are for VOLUME_OPTS and VOLCASEFOLD"},
  };
  for (const auto &misuse : misuses) {
    const program_result run = run_tool(misuse.args);
    EXPECT_EQ(run.exit_status, 2) << misuse.says;
    // The line end belongs to the expected prefix, so the message must be the whole first line of
    // standard error; further lines may follow it.
    EXPECT_EQ(run.err.rfind(std::string("volinfo: ") + misuse.says + "\n", 0), 0u) << run.err;
  }
  EXPECT_EQ(contents(file), original);
}

TEST_F(SettingsChange, ALinkOrAnythingButARegularFileIsRefused) {
  // The link's target is a well formed settings file with a key that set would change, so a writer
  // that followed the link would show up as a changed value in it.
  const std::string secret = tree.write_file("secret", "CNIDBACKEND:secret\n");
  fs::remove(file);
  tree.make_symlink(secret, "share/.AppleDesktop/.volinfo");
  EXPECT_EQ(run_tool({"set", root, "CNIDBACKEND", "dbd"}).exit_status, 3);
  EXPECT_EQ(contents(secret), "CNIDBACKEND:secret\n");
  // This removes the link and leaves its target alone, which frees the name for the fifo.
  fs::remove(file);
  // An ordinary blocking open of a fifo for reading waits until someone opens it for writing, and
  // nobody does here. The command has to return with status 3 instead of waiting.
  mkfifo(file.c_str(), 0644);
  EXPECT_EQ(run_tool({"set", root, "CNIDBACKEND", "dbd"}).exit_status, 3);
}

TEST_F(SettingsChange, NothingIsWrittenThroughALinkedMarker) {
  // The loader follows a linked .AppleDesktop; a change made as root must
  // not write where a user's link points.
  const std::string elsewhere = tree.make_dir("elsewhere");
  tree.make_volume("linked", "");
  // make_volume creates a real marker directory, which has to go before a link can take its name.
  fs::remove_all(tree.path("linked/.AppleDesktop"));
  tree.make_symlink(elsewhere, "linked/.AppleDesktop");
  const program_result run = run_tool({"set", tree.path("linked"), "CNIDBACKEND", "dbd"});
  EXPECT_EQ(run.exit_status, 3);
  // This is the system's text for ELOOP, the error that opening a link with O_NOFOLLOW gives.
  EXPECT_NE(run.err.find("Too many levels of symbolic links"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SettingsChange, AMissingFileIsMadeAndDryRunsWriteNothing) {
  fs::remove(file);
  const program_result dry = run_tool({"set", "--dry-run", root, "CNIDBACKEND", "dbd"});
  EXPECT_EQ(dry.exit_status, 1);  // it would change
  // The plus sign is the diff's mark for an added line: a missing file is compared as if it were
  // empty.
  EXPECT_NE(dry.out.find("+CNIDBACKEND:dbd\n"), std::string::npos) << dry.out;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(run_tool({"set", root, "CNIDBACKEND", "dbd"}).exit_status, 0);
  EXPECT_EQ(contents(file), "CNIDBACKEND:dbd\n");
  struct stat made {};
  ASSERT_EQ(stat(file.c_str(), &made), 0);
  // Only its owner may open it: a reader could hold its lock for ever.
  EXPECT_EQ(made.st_mode & 07777, 0600u);
}

TEST_F(SettingsChange, NoWriteSucceedsThatTheLoaderCouldNotReadBack) {
  // The settings file's name fits the loader's buffer up to a root of 4072
  // bytes; one byte more and the loader could never open what was written.
  for (const std::size_t root_length : {std::size_t{4072}, std::size_t{4073}}) {
    const std::string deep = tree.make_deep_dir("long" + std::to_string(root_length), root_length);
    tree.make_dir(deep + "/.AppleDesktop");
    const std::string volume = tree.path(deep);
    const program_result set = run_tool({"set", volume, "CNIDBACKEND", "dbd"});
    const program_result show = run_tool({"show", "--field=cnid_backend", volume});
    if (root_length == 4072) {
      EXPECT_EQ(set.exit_status, 0) << set.err;
      EXPECT_EQ(show.out, "dbd\n") << show.err;
    } else {
      EXPECT_EQ(set.exit_status, 3) << set.err;
      EXPECT_NE(set.err.find("so the loader could never read it"), std::string::npos) << set.err;
      // Its name is too long to ask for at once.
      const int marker = open((volume + "/.AppleDesktop").c_str(), O_RDONLY | O_DIRECTORY);
      EXPECT_NE(faccessat(marker, ".volinfo", F_OK, 0), 0);
      close(marker);
      // The lint's fixes are held to the same limit as set.
      EXPECT_EQ(run_tool({"lint", "--fix", volume}).exit_status, 3);
    }
  }
}

TEST_F(SettingsChange, EachWriterSaysWhetherItChangedOrWouldChange) {
  // Each writer on a file that needs its change and on one that already
  // says so, with and without --dry-run: a script tells "changed" from the
  // exit status of a dry run, or from the words or the JSON of the change.
  const std::string needs = "MAC_CHARSET:MAC_ROMAN\r\nVOL_CHARSET:UTF8\nCNIDBACKEND:cdb\n";
  const std::string says_so = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n";
  const struct {
    std::vector<std::string> args;  // before the PATH, and after it
    std::vector<std::string> after;
    std::string needs;
    std::string changed;  // NEEDS as the change leaves it
    // A file on which the writer has nothing to do. For the first row it begins with the first 22
    // bytes of needs: the 21 of MAC_CHARSET:MAC_ROMAN and the carriage return. Set must report
    // unchanged there, although another line is one the lint would fix.
    std::string says_so;
  } writers[] = {
      {{"set"},
       {"CNIDBACKEND", "dbd"},
       needs,
       "MAC_CHARSET:MAC_ROMAN\r\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n",
       needs.substr(0, 22) + "\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n"},
      {{"unset"},
       {"CNIDBACKEND"},
       needs,
       "MAC_CHARSET:MAC_ROMAN\r\nVOL_CHARSET:UTF8\n",
       "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n"},
      // The same keywords in another order are the same setting.
      {{"set"},
       {"VOLUME_OPTS", "NODEV", "UNIXPRIV", "USEDOTS"},
       "VOLUME_OPTS:USEDOTS \n",
       "VOLUME_OPTS:NODEV UNIXPRIV USEDOTS \n",
       "VOLUME_OPTS:USEDOTS UNIXPRIV NODEV \n"},
      {{"lint", "--fix", "--unsafe-fixes"},
       {},
       needs,
       "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:cdb\n",
       says_so},
  };
  for (const auto &w : writers) {
    for (const bool dry_run : {true, false}) {
      for (const bool needed : {true, false}) {
        const std::string before = needed ? w.needs : w.says_so;
        // Written anew for each combination, since a run without --dry-run may have changed it.
        tree.write_file("share/.AppleDesktop/.volinfo", before);
        std::vector<std::string> args = w.args;
        // The option goes in before the PATH, and the values after it.
        if (dry_run) args.push_back("--dry-run");
        args.push_back(root);
        args.insert(args.end(), w.after.begin(), w.after.end());
        const program_result run = run_tool(args);
        const std::string label =
            args[0] + (dry_run ? " --dry-run" : "") + (needed ? " needed" : " already so");
        // Whether a change is needed is asked first: on a file that already says so, a dry run
        // reports unchanged too, not would change.
        const char *word = !needed ? ": unchanged\n" : dry_run ? ": would change\n" : ": changed\n";
        EXPECT_NE(run.err.find(file + word), std::string::npos) << label << ": " << run.err;
        // Status 1 belongs to the dry run that would change something. A change really made gives
        // 0, so the exit status of a real run does not tell changed from unchanged.
        EXPECT_EQ(run.exit_status, dry_run && needed ? 1 : 0) << label << ": " << run.err;
        EXPECT_EQ(contents(file), needed && !dry_run ? w.changed : before) << label;
        // The JSON says the same.
        if (args[0] == "lint") continue;
        // The run above may already have made the change, and a second one would then report
        // false, so the file is put back first.
        tree.write_file("share/.AppleDesktop/.volinfo", before);
        // Position 1 is just after the command name, ahead of the PATH and its values.
        args.insert(args.begin() + 1, "--json");
        const nlohmann::json said = nlohmann::json::parse(run_tool(args).out);
        EXPECT_EQ(said, nlohmann::json({{"file", file}, {"changed", needed}, {"dry_run", dry_run}}))
            << label;
      }
    }
  }
  // A dry run of the lint's fixes says "would" of each fix and of what is left.
  tree.write_file("share/.AppleDesktop/.volinfo", needs);
  const program_result dry = run_tool({"lint", "--fix", "--unsafe-fixes", "--dry-run", root});
  EXPECT_NE(dry.out.find(file + ":1: would fix: carriage return removed"), std::string::npos)
      << dry.out;
  EXPECT_NE(dry.err.find(file + ": no findings would remain\n"), std::string::npos) << dry.err;
  // The fixes made, nothing is left: no "would".
  const program_result fixed = run_tool({"lint", "--fix", "--unsafe-fixes", root});
  EXPECT_NE(fixed.err.find(file + ": no findings\n"), std::string::npos) << fixed.err;
}

TEST_F(SettingsChange, UnsettingWhatIsNotThereFailsAndSaysWhatWasMeant) {
  // A typo must not pass for success while the setting meant stays; a
  // known key or keyword already absent is what a second run of "state:
  // absent" finds, and is unchanged.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {{"VOLUME_OPTS", "USEDOT"}, 2, "has no USEDOT in effect; did you mean USEDOTS?"},
      {{"CNIDBACKND"}, 2, "has no CNIDBACKND; did you mean CNIDBACKEND?"},
      {{"VOLUME_OPTS", "READONLY"}, 0, file + ": unchanged\n"},
      {{"CNIDDBDHOST"}, 0, file + ": unchanged\n"},
      {{"--dry-run", "CNIDDBDHOST"}, 0, file + ": unchanged\n"},
      {{"VOLUME_OPTS", "READONLY", "USEDOTS"}, 0, file + ": changed\n"},
      {{"VOLCASEFOLD", "MTOULOWR"}, 2, "has no MTOULOWR in effect"},
      {{"VOLCASEFOLD", "MTOULOWER"}, 0, file + ": unchanged\n"},
  };
  for (const auto &c : cases) {
    tree.write_file("share/.AppleDesktop/.volinfo", original);
    std::vector<std::string> args{"unset", root};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The rows put --dry-run first, which would land after the PATH. The swap turns unset, root,
    // --dry-run, CNIDDBDHOST into unset, --dry-run, root, CNIDDBDHOST.
    if (c.args[0] == "--dry-run") std::swap(args[1], args[2]);
    const program_result run = run_tool(args);
    EXPECT_EQ(run.exit_status, c.status) << c.args[0] << " " << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    // Failure and unchanged both promise an untouched file. The one row that reports a change is
    // left out here.
    if (c.status != 0 || c.said.find("unchanged") != std::string::npos) {
      EXPECT_EQ(contents(file), original) << c.args.back();
    }
  }
  tree.write_file("share/.AppleDesktop/.volinfo", original);
  const program_result json = run_tool({"unset", "--format=json", root, "CNIDDBDHOST"});
  EXPECT_EQ(json.exit_status, 0);
  EXPECT_NE(json.out.find("\"changed\": false"), std::string::npos) << json.out;
  // A key the loader does not know is removed like any other.
  ASSERT_EQ(run_tool({"unset", root, "SOMETHING_ELSE"}).exit_status, 0);
  EXPECT_EQ(contents(file).find("SOMETHING_ELSE"), std::string::npos);
}

TEST_F(SettingsChange, ADryRunWhoseDiffCannotBeMadeFails) {
  // Without diff(1) on the PATH there is no diff to show: that is a failure.
  const std::string no_programs = tree.make_dir("no-programs");
  // Copied into a string because setenv may make the pointer getenv returned invalid.
  const std::string path = std::getenv("PATH");
  setenv("PATH", no_programs.c_str(), 1);
  const program_result run = run_tool({"set", "--dry-run", root, "CNIDBACKEND", "other"});
  // Put back before the checks, so that later tests in this process find their programs whatever
  // the outcome here.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_NE(run.err.find("cannot run diff(1)"), std::string::npos) << run.err;
  EXPECT_EQ(contents(file), original);
}

TEST_F(SettingsChange, TheFileKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  // Both differ from the writer's, or only one of them.
  const std::pair<uid_t, gid_t> owners[] = {{65534, 65534}, {0, 65534}, {65534, 0}};
  int port = 4700;
  for (const auto &[owner, group] : owners) {
    ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // The port goes up with each round, 4701, 4702 and 4703, so that every run has something to
    // write. Setting the same value again would leave the old file in place, and its owner and
    // mode would prove nothing.
    EXPECT_EQ(run_tool({"set", root, "CNIDDBDPORT", std::to_string(++port)}).exit_status, 0);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// The size of a file whose one line sets CNIDBACKEND and the rest is one
// comment line: SIZE bytes in all.
std::string settings_of_size(std::size_t size) {
  // This line is 16 bytes long, so a size of 1048576 is filled with 1048559 number signs and a
  // line end. The size must be at least 17: the subtraction is unsigned and would wrap below that.
  const std::string line = "CNIDBACKEND:dbd\n";
  return line + std::string(size - line.size() - 1, '#') + "\n";
}

TEST_F(SettingsChange, TheLoadersBoundIsTheWritersAndTheLints) {
  const std::size_t bound = 1 << 20;
  // One size below the bound, one at it and one above. Changing dbd to cdb keeps the length, so it
  // succeeds up to the bound itself. Changing cdb to cdbx adds a byte: 1048575 becomes 1048576 and
  // is accepted, while 1048576 would become 1048577 and is refused.
  for (const std::size_t size : {bound - 1, bound, bound + 1}) {
    tree.write_file("share/.AppleDesktop/.volinfo", settings_of_size(size));
    load_outcome loaded;
    load(root, loaded);
    EXPECT_EQ(loaded.result, size <= bound ? 0 : -1) << size;
    const program_result lint = run_tool({"lint", file});
    EXPECT_EQ(lint.out.find("[too-large]") != std::string::npos, size > bound) << size;
    // A change of the same size; then one that grows the file by a byte.
    const program_result same = run_tool({"set", root, "CNIDBACKEND", "cdb"});
    EXPECT_EQ(same.exit_status, size <= bound ? 0 : 3) << size << same.err;
    if (size > bound) {
      EXPECT_NE(same.err.find("it is larger than the 1048576 bytes the loader reads"),
                std::string::npos)
          << same.err;
    }
    const std::string before = contents(file);
    const program_result grown = run_tool({"set", root, "CNIDBACKEND", "cdbx"});
    EXPECT_EQ(grown.exit_status, size < bound ? 0 : 3) << size << grown.err;
    if (size >= bound) {
      EXPECT_NE(grown.err.find("bytes the loader reads"), std::string::npos) << grown.err;
      // Compared inside EXPECT_TRUE, because a failing EXPECT_EQ would print both texts of a
      // megabyte each.
      EXPECT_TRUE(contents(file) == before) << size;
    }
    // Loaded again after both changes: the file that started one byte below the bound now stands
    // exactly at it and must still load.
    load(root, loaded);
    EXPECT_EQ(loaded.result, size <= bound ? 0 : -1) << size << " after set";
  }
}

TEST_F(SettingsChange, AFileThatGrowsTooLargeWhileTheWriterWaitsIsLeftAlone) {
  // The lock is taken before the writer starts, so the writer finds a small file and then has to
  // wait. The growth comes during that wait, and a size looked at before it no longer holds once
  // the lock is granted.
  lock_holder holder(file, F_WRLCK);
  program_result set;
  std::thread writer([&] { set = run_tool({"set", "--wait=10", root, "CNIDBACKEND", "dbd"}); });
  // Gives the writer time to start and reach the lock before the file grows. The ten seconds it is
  // allowed to wait are far longer than this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    // The inner block closes the stream, and so writes out all its bytes, before the lock is
    // released.
    std::ofstream grow(file, std::ios::binary | std::ios::app);
    grow << std::string(1 << 20, '#');
  }
  holder.release();
  // The result in set is written by the other thread and may be read only after this join.
  writer.join();
  EXPECT_EQ(set.exit_status, 3);
  EXPECT_NE(set.err.find("it grew larger than the 1048576 bytes the loader reads"),
            std::string::npos)
      << set.err;
  EXPECT_TRUE(contents(file) == original + std::string(1 << 20, '#'));
}

// A file that cannot be replaced (here: a mount point, which rename
// refuses) is said as such at once, with the kernel's reason, not taken
// for another writer's work and tried again.
TEST_F(SettingsChange, AFileThatCannotBeReplacedIsSaidAtOnce) {
  // Binding the file onto itself keeps its contents but makes its name a mount point, and a rename
  // onto that fails with EBUSY.
  if (run_program({"/bin/mount", "--bind", file, file}).exit_status != 0) {
    GTEST_SKIP() << "mounting needs CAP_SYS_ADMIN";
  }
  const program_result run = run_tool({"set", root, "CNIDBACKEND", "dbd"});
  // Unmounted ahead of the checks, so that the mount is gone however they turn out and the tree
  // can be removed.
  run_program({"/bin/umount", file});
  EXPECT_EQ(run.exit_status, 3) << run.err;
  // The whole of standard error is compared, so a second message, such as one about another
  // writer, would fail.
  EXPECT_EQ(run.err, "volinfo: cannot replace " + file + ": Device or resource busy\n");
  EXPECT_EQ(leftovers(root + ".AppleDesktop"), std::vector<std::string>{});
}

TEST_F(SettingsChange, UnsettingInAVolumeWithoutSettingsChangesNothing) {
  fs::remove(file);
  // A missing file holds no key: there is nothing to remove.
  const program_result run = run_tool({"unset", root, "CNIDBACKEND"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, file + ": unchanged\n");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(leftovers(root + ".AppleDesktop"), std::vector<std::string>{});
}

// The writer's calls, as strace saw them, that make and place the new file.
std::vector<std::string> writer_calls(const std::vector<std::string> &args) {
  // The log lives in a tree of its own, so that it does not appear among the files of the volume
  // under test.
  temp_tree scratch;
  const std::string log = scratch.path("calls");
  // LeakSanitizer cannot work in a traced process.
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   "/usr/bin/strace",
                                   "-qq",
                                   "-o",
                                   log,
                                   "-e",
                                   "trace=openat,fchmod,fsync,renameat,renameat2,linkat",
                                   tool};
  argv.insert(argv.end(), args.begin(), args.end());
  const program_result run = run_program(argv);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> calls;
  std::istringstream lines(contents(log));
  for (std::string line; std::getline(lines, line);) {
    // The fchmod and fsync lines show a descriptor number and no file name, so they are kept
    // whatever they refer to. The other calls are kept only if they mention the settings file or
    // its temporary name.
    if (line.find(".volinfo") != std::string::npos || line.rfind("fchmod", 0) == 0 ||
        line.rfind("fsync", 0) == 0) {
      calls.push_back(line);
    }
  }
  return calls;
}

// Whether CALLS holds lines matching PATTERNS in that order; the first
// pattern's match groups become @1, @2 in the later ones.
std::string in_order(const std::vector<std::string> &calls,
                     const std::vector<std::string> &patterns) {
  // Stays empty until the first pattern has matched. Its groups are iterators into a string of
  // calls, which is why calls must outlive it, and its size of 0 means that nothing is replaced in
  // the first pattern.
  std::smatch first;
  std::size_t next = 0;
  for (std::string pattern : patterns) {
    for (std::size_t group = 1; group < first.size(); ++group) {
      // If the opening call has directory descriptor 5 and returns 6, then @1 is 5 and @2 is 6,
      // and a later fsync pattern with @2 looks for descriptor 6. Two characters are replaced each
      // time, so group numbers must have a single digit.
      for (std::size_t at; (at = pattern.find("@" + std::to_string(group))) != std::string::npos;) {
        pattern.replace(at, 2, first[group].str());
      }
    }
    const std::regex wanted(pattern);
    bool found = false;
    // The position is kept from one pattern to the next and moves past each match, so a call can
    // satisfy one pattern only and the next must come after it. Other calls may lie between them.
    for (; next < calls.size() && !found; ++next) {
      std::smatch match;
      found = std::regex_search(calls[next], match, wanted);
      if (found && first.empty()) first = match;
    }
    if (!found) {
      std::string seen;
      for (const std::string &call : calls) seen += call + "\n";
      return "no " + pattern + " after the calls before it in:\n" + seen;
    }
  }
  return "";
}

TEST_F(SettingsChange, TheNewFileIsMadeAloneWithoutRightsFlushedThenPlacedAndTheDirectoryFlushed) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
  // A mode other than the 000 the new file is made with, so that the fchmod pattern shows the old
  // file's rights being carried over.
  chmod(file.c_str(), 0640);
  // The common start of both opening patterns. Its first group is the directory's descriptor; each
  // use below adds the expected mode and a second group for the new file's descriptor. The fsync
  // of that file must come before it is placed, or a crash could leave the name on data not yet on
  // disk; the fsync of the directory makes the new name itself last.
  const std::string made = R"re(openat\((\d+), "\.volinfo-new\.[^"]+", )re"
                           R"re(O_WRONLY\|O_CREAT\|O_EXCL\|O_NOCTTY\|O_NOFOLLOW\|O_CLOEXEC, )re";
  // Replacing a file: made with no rights until it has the old one's.
  EXPECT_EQ(
      in_order(writer_calls({"set", root, "CNIDBACKEND", "dbd"}),
               {made + R"re(000\) = (\d+))re", R"re(^fchmod\(@2, 0640\))re", R"re(^fsync\(@2\))re",
                R"re(^renameat2?\(@1, "\.volinfo-new\.[^"]+", @1, "\.volinfo")re",
                R"re(^fsync\(@1\))re"}),
      "");
  // Making one: the directory's rules give it its rights; it is linked in
  // place, so that of two writers only one makes it.
  fs::remove(file);
  // Unlike a rename, which would overwrite, linkat fails if the name already exists.
  EXPECT_EQ(in_order(writer_calls({"set", root, "CNIDBACKEND", "dbd"}),
                     {made + R"re(0600\) = (\d+))re", R"re(^fsync\(@2\))re",
                      R"re(^linkat\(@1, "\.volinfo-new\.[^"]+", @1, "\.volinfo", 0\))re",
                      R"re(^fsync\(@1\))re"}),
            "");
}

TEST_F(SettingsChange, LoadsRacingSetsSeeOneWholeVersion) {
  // The two values differ greatly in length, 3008 bytes against 2, so a read that mixed two
  // versions would yield a path equal to neither.
  const std::string long_path = "/var/db/" + std::string(3000, 'l');
  const std::string short_path = "/s";
  // Set before the first fork, so that a reader which gets there ahead of the writer already finds
  // one of the two paths.
  ASSERT_EQ(set_here({root, "CNID_DBPATH", short_path}), 0);
  std::vector<pid_t> children;
  children.push_back(fork());
  if (children.back() == 0) {
    for (int i = 0; i < 2000; ++i) {
      // Even rounds write the long path and odd ones the short, starting from the short one set
      // above, so every call really replaces the file.
      if (set_here({root, "CNID_DBPATH", i % 2 ? short_path : long_path}) != 0) _exit(1);
    }
    // Children leave by _exit, which skips destructors and exit handlers: those of the copied
    // fixture and test framework belong to the parent.
    _exit(0);
  }
  for (int reader = 0; reader < 2; ++reader) {
    children.push_back(fork());
    if (children.back() == 0) {
      volinfo_set_log(ignore_message, nullptr);  // the file's unknown key, each time
      for (int i = 0; i < 2000; ++i) {
        struct volinfo vi;
        if (loadvolinfo(root.c_str(), &vi) != 0) _exit(2);
        // Checks lines from all over the file, not just the one being changed: a load that met a
        // cut file would lack a codepage, an option or the path. It is worked out before the texts
        // are freed, because it compares them.
        const bool whole = vi.cnid_dbpath != nullptr &&
                           (vi.cnid_dbpath == short_path || vi.cnid_dbpath == long_path) &&
                           vi.mac_codepage != nullptr && vi.volume_codepage != nullptr &&
                           vi.volume_options == (VOL_OPT_USEDOTS | VOL_OPT_NODEV);
        volinfo_free_texts(&vi);
        if (!whole) _exit(3);
      }
      _exit(0);
    }
  }
  EXPECT_EQ(failed_children(children), 0);
}

TEST_F(SettingsChange, SetsRacingSetsLoseNoUpdate) {
  // Each writer changes a key of its own, so no order of the writers can excuse a missing value:
  // after a round all seven must be there. An update is lost if a writer builds its file from a
  // version that another has since replaced.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"MAC_CHARSET", "MAC_CYRILLIC"}, {"VOL_CHARSET", "ISO-8859-1"},       {"ADOUBLE_VER", "osx"},
      {"CNIDBACKEND", "dbd"},          {"CNIDDBDHOST", "cnid.example.org"}, {"CNIDDBDPORT", "4700"},
      {"CNID_DBPATH", "/var/db/share"}};
  for (int round = 0; round < 100; ++round) {
    // Every other round there is no file yet: the writers race to make it.
    if (round % 2 == 0) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << "# round " << round << "\n";
    } else {
      fs::remove(file);
    }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const auto &[key, value] : keys) {
      children.push_back(fork());
      if (children.back() == 0) {
        // A read on the pipe ends when no process holds its write end any more. A child that kept
        // its copy would hold up itself and the others for good.
        close(go[1]);
        char start;
        // No byte is ever sent: the start is the end of file, a result of 0.
        if (read(go[0], &start, 1) != 0) _exit(4);  // all start at once
        _exit(set_here({root, key, value}));
      }
    }
    close(go[0]);
    // This lets the children go, so it must come before waiting for them; the other way round,
    // both sides would wait for ever.
    close(go[1]);
    ASSERT_EQ(failed_children(children), 0) << "round " << round;
    const std::string now = contents(file);
    for (const auto &[key, value] : keys) {
      ASSERT_NE(now.find(key + ":" + value + "\n"), std::string::npos)
          << "round " << round << " lost " << key << ":\n"
          << now;
    }
    ASSERT_EQ(leftovers(root + ".AppleDesktop"), std::vector<std::string>{}) << "round " << round;
  }
}

TEST_F(SettingsChange, AWriterKilledAnywhereLeavesOneWholeFile) {
  // Both versions come from the tool itself, so the comparison below is with complete files byte
  // for byte. The file is left at /b, and a writer's first step is to /a; one killed before it
  // does anything leaves version_b.
  ASSERT_EQ(set_here({root, "CNID_DBPATH", "/a"}), 0);
  const std::string version_a = contents(file);
  ASSERT_EQ(set_here({root, "CNID_DBPATH", "/b"}), 0);
  const std::string version_b = contents(file);
  // A fixed seed gives the same delays in each run of the test, though where in its work a writer
  // is hit still varies.
  std::mt19937 random(20261231);
  for (int round = 0; round < 100; ++round) {
    const pid_t writer = fork();
    if (writer == 0) {
      for (int i = 0;; ++i) set_here({root, "CNID_DBPATH", i % 2 ? "/b" : "/a"});
    }
    // Between 0 and 4999 microseconds, so the kill can fall before, during or between changes.
    usleep(static_cast<useconds_t>(random() % 5000));
    kill(writer, SIGKILL);
    // Reading starts only after the killed process is gone, so nothing can change the file any
    // more.
    waitpid(writer, nullptr, 0);
    const std::string now = contents(file);
    const bool whole = now == version_b || now == version_a;
    ASSERT_TRUE(whole) << "round " << round << ":\n" << now;
  }
  // A value unlike both earlier ones, so that this set has a change to make whichever version the
  // last writer left.
  ASSERT_EQ(set_here({root, "CNID_DBPATH", "/c"}), 0);
  EXPECT_EQ(leftovers(root + ".AppleDesktop"), std::vector<std::string>{})
      << "a later set removes what killed writers left";
}

}  // namespace
}  // namespace vinfo_test

namespace vinfo_test {
namespace {

// The names of the record fields in which A and B differ.
std::set<std::string> differing_fields(const record_fields &a, const record_fields &b) {
  std::set<std::string> names;
  if (a.mac_codepage != b.mac_codepage) names.insert("mac_codepage");
  if (a.volume_codepage != b.volume_codepage) names.insert("volume_codepage");
  if (a.cnid_backend != b.cnid_backend) names.insert("cnid_backend");
  if (a.cnid_dbpath != b.cnid_dbpath) names.insert("cnid_dbpath");
  if (a.cnid_dbd_host != b.cnid_dbd_host) names.insert("cnid_dbd_host");
  if (a.volume_options != b.volume_options) names.insert("volume_options");
  if (a.casefold != b.casefold) names.insert("casefold");
  // Two members share one name, adouble_version. The names returned here are compared with those
  // in the tool's output, so a change of either member must be announced under that name.
  if (a.adouble_version != b.adouble_version || a.adouble_path != b.adouble_path) {
    names.insert("adouble_version");
  }
  if (a.cnid_dbd_port != b.cnid_dbd_port) names.insert("cnid_dbd_port");
  return names;
}

// Calls the lint in this process and keeps its codes with their repeats, so that callers can
// compare how often a finding occurs before and after a fix. A failed lint is recorded as a test
// failure, and the codes gathered until then are still returned.
std::multiset<std::string> lint_codes_of(const std::string &file) {
  volinfo_tool::finding_list found;
  volinfo_tool::lint_report report;
  EXPECT_TRUE(volinfo_tool::lint_settings_file(file.c_str(), found, report));
  std::multiset<std::string> codes;
  for (const auto &f : found.findings) codes.insert(f.code);
  return codes;
}

TEST(LintFix, EveryFixtureLosesWhatWasFixedAndChangesOnlyTheFieldsItNames) {
  const std::string fixtures = std::string(VOLINFO_SOURCE_DIR) + "/tests/fixtures";
  for (const auto &entry : fs::directory_iterator(fixtures)) {
    temp_tree tree;
    const std::string volume = tree.path("v");
    // Works on a copy, as the fixes rewrite the file and the fixtures must stay as they are for
    // other runs.
    fs::copy(entry.path(), volume, fs::copy_options::recursive);
    const std::string file = volume + "/.AppleDesktop/.volinfo";
    const std::string name = entry.path().filename().string();
    load_outcome before;
    load(volume, before);
    const auto codes_before = lint_codes_of(file);

    // --fix alone leaves the record the server gets as it was.
    const program_result safe = run_program({tool, "lint", "--fix", volume});
    load_outcome safely;
    load(volume, safely);
    EXPECT_EQ(differing_fields(fields_of(before.vi), fields_of(safely.vi)), std::set<std::string>{})
        << name << "\n"
        << safe.out;
    EXPECT_EQ(safe.out.find("(changes "), std::string::npos) << name << "\n" << safe.out;

    const program_result fixed = run_program({tool, "lint", "--fix", "--unsafe-fixes", volume});
    std::set<std::string> named;
    for (std::size_t at = 0; (at = fixed.out.find("(changes ", at)) != std::string::npos;) {
      // Steps over the 9 characters of the mark, up to the field's name. From "(changes
      // mac_codepage)" the name taken is mac_codepage, ending at the closing bracket.
      at += 9;
      named.insert(fixed.out.substr(at, fixed.out.find(')', at) - at));
    }
    load_outcome after;
    load(volume, after);
    const auto codes_after = lint_codes_of(file);
    for (const char *code :
         {"carriage-return", "option-without-space", "empty-keyword", "repeated-key"}) {
      EXPECT_EQ(codes_after.count(code), 0u) << name << " still has " << code;
    }
    // Unlike the four codes above, unknown options may remain after the fixes; there must just not
    // be more of them than before.
    EXPECT_LE(codes_after.count("unknown-option"), codes_before.count("unknown-option")) << name;
    // A known key in other letters is written as the loader knows it.
    if (name == "keys_and_keywords") {
      EXPECT_EQ(contents(file).find("mac_charset:"), std::string::npos);
      EXPECT_NE(fixed.out.find("fixed: key mac_charset written MAC_CHARSET (changes mac_codepage)"),
                std::string::npos)
          << fixed.out;
    }
    // The check runs one way: a field that changed must have been named, while one named without a
    // difference in the end passes.
    for (const std::string &field : differing_fields(fields_of(before.vi), fields_of(after.vi))) {
      EXPECT_EQ(named.count(field), 1u) << name << ": " << field << " changed unnamed";
    }
    // Fixed once, nothing is left to fix.
    const std::string once = contents(file);
    EXPECT_EQ(run_program({tool, "lint", "--fix", "--unsafe-fixes", volume}).out.find(": fixed: "),
              std::string::npos)
        << name;
    EXPECT_EQ(contents(file), once) << name;
  }
}

}  // namespace
}  // namespace vinfo_test

namespace vinfo_test {
namespace {

// Where a later line spelt in other letters would win once its key is
// fixed, --fix must not fix it: the server's Mac codepage would change.
// The fix is offered, and made with --unsafe-fixes alone.
TEST(LintFix, AFixThatWouldChangeTheRecordIsOfferedOnly) {
  temp_tree tree;
  // As written, the record gets MAC_ROMAN, for the third line's key is unknown to the loader.
  // Spelt properly it would be a second MAC_CHARSET, and the later line wins, so the value would
  // become MAC_CENTRALEUROPE.
  const std::string volume = tree.make_volume(
      "v", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nMac_Charset:MAC_CENTRALEUROPE\n");
  const std::string file = volume + ".AppleDesktop/.volinfo";
  const std::string before = contents(file);
  const program_result offered = run_program({tool, "lint", "--fix", volume});
  // Status 1 because a finding is left: the fix was offered and not made.
  EXPECT_EQ(offered.exit_status, 1) << offered.out << offered.err;
  EXPECT_EQ(contents(file), before);
  EXPECT_NE(offered.out.find(file + ":3: note: key Mac_Charset written MAC_CHARSET [fix]\n"),
            std::string::npos)
      << offered.out;
  EXPECT_NE(offered.out.find("made only with --unsafe-fixes"), std::string::npos) << offered.out;
  const program_result made = run_program({tool, "lint", "--fix", "--unsafe-fixes", volume});
  EXPECT_NE(made.out.find(":3: fixed: key Mac_Charset written MAC_CHARSET (changes mac_codepage)"),
            std::string::npos)
      << made.out;
  // The first line is gone as well: once the third line's key is corrected, the earlier
  // MAC_CHARSET is a repeat without effect.
  EXPECT_EQ(contents(file), "VOL_CHARSET:UTF8\nMAC_CHARSET:MAC_CENTRALEUROPE\n");
}

TEST(OneValidation, SetRefusesExactlyWhatTheLintReports) {
  // A value set would write, the lint finds nothing wrong with; one it
  // refuses, the lint reports when it was written by hand.
  const std::string codepages = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";
  // The list does not say which values are right; it holds the two judgements against each other.
  // The value with the escape character is written in two pieces because the b after it would
  // otherwise be read as another hexadecimal digit.
  const std::pair<std::string, std::string> cases[] = {
      {"CNIDDBDPORT", "4700"},
      {"CNIDDBDPORT", "0"},
      {"CNIDDBDPORT", "65536"},
      {"CNIDDBDPORT", "12x"},
      {"CNIDDBDPORT", "080"},
      {"CNIDDBDPORT", "99999999999"},
      {"ADOUBLE_VER", "v2"},
      {"ADOUBLE_VER", "v3"},
      {"CNIDBACKEND",
       "d\x1b"
       "b"},
      {"CNIDBACKEND", " dbd"},
      {"CNIDBACKEND", "dbd "},
      {"CNIDBACKEND", "d b"},
      {"CNIDBACKEND", "d\x1f"},
      {"CNIDBACKEND", "d\x7f"},
      {"CNIDDBDPORT", "abc"},
      {"CNIDDBDHOST", "a\tb"},
      {"VOLUME_OPTS", "USEDOTS NODEV"},
      {"VOLUME_OPTS", "USEDOT"},
      {"MAC_CHARSET", "MAC_NOWHERE"},
      {"MAC_CHARSET", "MAC_ROMAN"},
  };
  for (const auto &[key, value] : cases) {
    temp_tree tree;
    const std::string root = tree.make_volume("v", codepages);
    const program_result set = run_program({tool, "set", "--dry-run", root, key, value});
    // Only status 2 is a refusal. An accepted value gives 1 when the dry run would change the
    // file, and 0 when nothing differs, as with MAC_ROMAN, which the volume already has.
    const bool refused = set.exit_status == 2;
    std::string line = key + ":" + value;
    if (key == "VOLUME_OPTS") line += " ";  // as set writes a list
    std::string hand = line + "\n";
    // Adds the codepages except the one under test. With a second MAC_CHARSET line the lint would
    // report a repeated key, and the finding would say nothing about the value.
    for (const char *codepage : {"MAC_CHARSET:MAC_ROMAN\n", "VOL_CHARSET:UTF8\n"}) {
      if (std::string(codepage).rfind(key + ":", 0) != 0) hand += codepage;
    }
    const std::string file = tree.write_file("hand/.volinfo", hand);
    const auto codes = lint_codes_of(file);
    // Fails in both directions: when set accepts a value the lint reports, and when it refuses one
    // the lint passes.
    EXPECT_EQ(refused, !codes.empty()) << key << ":" << value << " (" << set.err << ")";
  }
}

}  // namespace
}  // namespace vinfo_test
