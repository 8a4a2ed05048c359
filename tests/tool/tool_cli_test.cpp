// The tool's command line as scripts and administrators use it: options
// anywhere, several PATHs, help, write errors, lock waits, and the reasons
// it gives when no volume is found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/load_report.hpp"
#include "common/volume_locator.hpp"
#include "support/child_process.hpp"
#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Drives the built program through its command line and checks output, messages and exit status: 0
// for success, 2 for misuse, 3 for a volume that cannot be found or read, and 1 for results such
// as lint findings. Most tests use a fixture with two small volumes and start the tool as a child
// process, through a shell where a redirection is needed. A few instead call the tool's own
// functions in a child with lowered limits or privileges, so that the test process keeps its own.
// The last tests build their own trees, for write tracing and for settings files that are absent
// or unreadable.
const std::string tool = VOLINFO_TOOL_PATH;

// Runs the shell command SCRIPT, in which $TOOL names the tool.
program_result shell(const std::string &script, const std::string &directory = {}) {
  // The assignment runs in the same shell as SCRIPT, so $TOOL expands there. The path is put in
  // single quotes and therefore must not contain one; SCRIPT should write "$TOOL" in double quotes
  // so that spaces survive.
  return run_program({"/bin/sh", "-c", "TOOL='" + tool + "'; " + script}, directory);
}

// Gives each test a fresh tree with two volumes that differ only in CNIDBACKEND, dbd or tdb, so
// that output can be traced to its PATH. The stored paths end in a slash, as the tests rely on
// when they append ".AppleDesktop" directly.
class ToolCli : public ::testing::Test {
 protected:
  void SetUp() override {
    one = tree.make_volume("one", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n");
    two = tree.make_volume("two", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:tdb\n");
  }
  temp_tree tree;
  std::string one, two;
};

TEST_F(ToolCli, OptionsMayFollowThePathsAndTwoDashesEndThem) {
  const program_result json = run_program({tool, "show", one, "--json"});
  EXPECT_EQ(json.exit_status, 0);
  EXPECT_EQ(nlohmann::json::parse(json.out).at(0).at("record").at("cnid_backend"), "dbd");

  // With readable-by-others ignored, an empty array means that lint has nothing else to report on
  // this volume.
  const program_result lint =
      run_program({tool, "lint", one, "--format=json", "--ignore=readable-by-others"});
  EXPECT_EQ(lint.exit_status, 0);
  EXPECT_TRUE(nlohmann::json::parse(lint.out).empty());

  const program_result help = run_program({tool, "root", one, "--help"});
  EXPECT_EQ(help.exit_status, 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" check; the
  // tests below use it the same way.
  EXPECT_EQ(help.out.rfind("Usage: volinfo root", 0), 0u);

  // A directory whose name looks like an option. Run from inside volume one, the word after the
  // two dashes must be taken as a relative PATH and lead up to that volume's root.
  tree.make_dir("one/--json");
  const program_result dashes = run_program({tool, "root", "--", "--json"}, tree.path("one"));
  EXPECT_EQ(dashes.exit_status, 0) << dashes.err;
  EXPECT_EQ(dashes.out, one + "\n");
}

TEST_F(ToolCli, EveryCommandTakesSeveralPaths) {
  const program_result roots = run_program({tool, "root", one, two});
  EXPECT_EQ(roots.out, one + "\n" + two + "\n");

  const program_result shown = run_program({tool, "show", "--field=cnid_backend", one, two});
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.out, "dbd\ntdb\n");

  const program_result records = run_program({tool, "show", one, two});
  // In text form a blank line separates two records: the last field of one, an empty line, then
  // the first field of the next.
  EXPECT_NE(records.out.find("cnid_dbd_port: 0\n\nreserved: 0\n"), std::string::npos);

  // JSON is one array, an element per PATH in their order, a failed one
  // included with what went wrong.
  for (const char *format : {"--json", "--format=json"}) {
    // tree.path("") is the temporary root, which is no volume. It stands in the middle so that the
    // array positions prove that a failure neither shifts nor ends the list.
    const program_result json = run_program({tool, "show", format, one, tree.path(""), two});
    EXPECT_EQ(json.exit_status, 3);
    const auto array = nlohmann::json::parse(json.out);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0].at("record").at("root_path"), one);
    EXPECT_EQ(array[1].at("path"), tree.path(""));
    EXPECT_EQ(array[1].at("ok"), false);
    EXPECT_TRUE(array[1].at("record").is_null());
    EXPECT_FALSE(array[1].at("messages").empty());
    EXPECT_EQ(array[2].at("record").at("root_path"), two);
    // A single PATH still gives an array of one, so scripts need no special case.
    EXPECT_EQ(nlohmann::json::parse(run_program({tool, "show", format, one}).out).size(), 1u);
  }

  // --field keeps each PATH's line: empty where the field is absent or
  // the PATH failed, and then the run fails.
  const program_result fields =
      run_program({tool, "show", "--field=cnid_dbpath", one, tree.path(""), two});
  EXPECT_EQ(fields.exit_status, 3);  // a PATH failed; an absent field alone gives 1
  EXPECT_EQ(fields.out, "\n\n\n");
  EXPECT_NE(fields.err.find("cnid_dbpath is absent from " + one), std::string::npos);

  // One PATH without a volume fails the run but not the others.
  const program_result mixed = run_program({tool, "root", one, tree.path(""), two});
  EXPECT_EQ(mixed.exit_status, 3);
  // Unlike show --field, root prints no empty line for the PATH that failed, so its output lines
  // cannot be matched to PATHs by position.
  EXPECT_EQ(mixed.out, one + "\n" + two + "\n");
}

TEST_F(ToolCli, HelpNamesEveryCommand) {
  const program_result overview = run_program({tool, "help"});
  EXPECT_EQ(overview.exit_status, 0);
  EXPECT_EQ(overview.out, run_program({tool, "--help"}).out);
  for (const char *command : {"show", "root", "lint", "check", "set", "unset"}) {
    // Two spaces before the name and one after it pick out the command's row in the list, not a
    // mention within a sentence.
    EXPECT_NE(overview.out.find("  " + std::string(command) + " "), std::string::npos);
    const program_result help = run_program({tool, "help", command});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out, run_program({tool, command, "--help"}).out);
  }
  // Every help fits 78 columns and holds nothing but printable text; its
  // usage line fills a line before it wraps, its options start at their
  // column.
  for (const char *command : {"show", "root", "lint", "check", "set", "unset", "get", "policy"}) {
    const std::string help = run_program({tool, command, "--help"}).out;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 78u) << command << ": " << line;
      // The cast matters where char is signed: a byte such as 0xC3 would be negative and fail the
      // comparison, although it is no control character. The newlines are already removed by
      // getline.
      for (const char c : line)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << command << ": " << line;
    }
  }
  // The first usage line is 77 columns wide, so the next option no longer fits in 78 and moves
  // down. The second line is indented by 21 columns, the width of "Usage: volinfo check ".
  const std::string check_help = run_program({tool, "check", "--help"}).out;
  EXPECT_EQ(check_help.rfind(
                "Usage: volinfo check [--format=text|json|prometheus] [--json] [--output=FILE]\n"
                "                     [--paths-from=FILE] [--ignore=CODES]",
                0),
            0u)
      << check_help;
  EXPECT_NE(check_help.find("\n  -j, --json           the same as --format=json\n"),
            std::string::npos)
      << check_help;
  // A line of exactly 78 columns is not wrapped.
  const std::string set_help = run_program({tool, "set", "--help"}).out;
  // With [--quiet] the line reaches column 78 exactly, so the break must come after it and not
  // before. An off-by-one in the wrapping shows here.
  EXPECT_EQ(set_help.rfind("Usage: volinfo set [--add] [--dry-run] [--format=text|json] [--json] "
                           "[--quiet]\n                   [--wait=SECONDS] PATH KEY VALUE...\n",
                           0),
            0u)
      << set_help;
  const program_result help_help = run_program({tool, "help", "help"});
  EXPECT_EQ(help_help.exit_status, 0);
  EXPECT_EQ(help_help.out.rfind("Usage: volinfo help [COMMAND]", 0), 0u) << help_help.out;
}

TEST_F(ToolCli, QuietLintAndCheckTellByTheirExitStatusAlone) {
  tree.make_volume("bad", "BOGUS:1\n");
  for (const std::string &target : {one, tree.path("bad")}) {
    for (const char *command : {"lint", "check"}) {
      // The status of the ordinary run is the expectation, so the test demands that quiet changes
      // nothing about it, without fixing the number for either volume.
      const int loud = run_program({tool, command, target}).exit_status;
      for (const char *quiet : {"--quiet", "-q"}) {
        const program_result run = run_program({tool, command, quiet, target});
        EXPECT_EQ(run.exit_status, loud) << command << " " << target;
        EXPECT_EQ(run.out + run.err, "") << command << " " << target;
      }
    }
  }
}

TEST_F(ToolCli, QuietNeedsNoStandardInputAndTheLastFormatWins) {
  // With standard input closed, /dev/null opened for --quiet takes 0.
  const program_result quiet =
      run_program({"/bin/sh", "-c", "exec \"$0\" check --quiet \"$1\" <&-", tool, one});
  EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  // The monitoring's format is check's alone, and --json after it wins.
  const program_result json = run_program({tool, "check", "--format=prometheus", "--json", one});
  // check prints a JSON object, so it opens with a brace, where show prints an array.
  EXPECT_EQ(json.out.rfind("{", 0), 0u) << json.out;
  const program_result text =
      run_program({tool, "check", "--format=prometheus", "-f", "text", one});
  EXPECT_EQ(text.out.rfind("VERDICT", 0), 0u) << text.out;
}

TEST_F(ToolCli, QuietSaysNothingButWhatStopsTheCommand) {
  // A lock held past a second, which every command waits for; set's dry
  // run, which would print its diff; and the errors that stop a command.
  lock_holder writer(one + ".AppleDesktop/.volinfo", F_WRLCK);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // standard error, whole
  } cases[] = {
      {{"check", "--wait=1.2", tree.root()}, 3, ""},
      {{"lint", "--wait=1.2", two}, 0, ""},
      {{"set", "--dry-run", "--wait=1.2", two, "CNIDBACKEND", "dbd"}, 1, ""},
      {{"unset", "--wait=1.2", two, "CNIDDBDHOST"}, 0, ""},
      {{"set", "--wait=1.2", one, "CNIDBACKEND", "dbd"},
       3,
       "volinfo: gave up waiting 1.2 seconds for the lock on " + one +
           ".AppleDesktop/.volinfo, held by process " + std::to_string(writer.pid()) + "\n"},
  };
  for (const auto &c : cases) {
    // The quiet option goes right after the command name, followed by the rest of the case's
    // arguments. For instance, the first case becomes check --quiet --wait=1.2 and the tree's
    // root.
    std::vector<std::string> argv{tool, c.args[0], "--quiet"};
    argv.insert(argv.end(), c.args.begin() + 1, c.args.end());
    const program_result run = run_program(argv);
    EXPECT_EQ(run.exit_status, c.status) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
  }
}

TEST_F(ToolCli, ShowOriginNamesTheLineThatWon) {
  // A key set twice, a line longer than the loader reads at once before
  // it, and a version the loader does not know after it.
  const std::string root =
      tree.make_volume("origins", "CNIDBACKEND:first\nX:" + std::string(5000, 'x') +
                                      "\nCNIDBACKEND:second\nADOUBLE_VER:v2\nADOUBLE_VER:v9\n");
  const std::string file = root + ".AppleDesktop/.volinfo";
  const program_result text = run_program({tool, "show", "--show-origin", root});
  EXPECT_NE(text.out.find(file + ":3\tcnid_backend: second\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(file + ":4\tadouble_version: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("-\tcnid_dbpath: (absent)\n"), std::string::npos) << text.out;
  const auto json =
      nlohmann::json::parse(run_program({tool, "show", "--show-origin", "--json", root}).out);
  EXPECT_EQ(json[0].at("origins").at("cnid_backend").at("line"), 3);
  // The path field is traced to the ADOUBLE_VER line as well, so one key can be the origin of two
  // fields.
  EXPECT_EQ(json[0].at("origins").at("adouble_path").at("line"), 4);
  // A field that no line set is left out of the JSON origins, where the text form shows a dash.
  EXPECT_FALSE(json[0].at("origins").contains("cnid_dbpath"));
}

TEST_F(ToolCli, SeveritiesAndVerdictsAreColouredWhenAsked) {
  tree.make_volume("bad", "BOGUS:1\n");
  const std::string bad = tree.path("bad");
  for (const char *command : {"lint", "check"}) {
    const program_result always = run_program({tool, command, "--color=always", bad});
    // The sequence is the terminal code for yellow; the volume's unknown key is what draws a
    // coloured word from both commands.
    EXPECT_NE(always.out.find("\x1b[33m"), std::string::npos) << command << always.out;
    // Not a terminal: auto is off, as never is.
    for (const char *off : {"--color=never", "--color=auto"}) {
      const program_result run = run_program({tool, command, off, bad});
      EXPECT_EQ(run.exit_status, 1) << command << " " << off << run.err;
      EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << command << " " << off;
    }
    EXPECT_EQ(run_program({tool, command, "--color=sometimes", bad}).exit_status, 2);
  }
}

TEST_F(ToolCli, AMistypedCommandIsAUsageErrorThatSaysWhatWasMeant) {
  // The pairs cover a dropped letter, a capital, a doubled letter and two letters swapped.
  for (const auto &[typed, meant] : {std::pair{"chek", "check"}, std::pair{"Lint", "lint"},
                                     std::pair{"unsett", "unset"}, std::pair{"hlep", "help"}}) {
    const program_result run = run_program({tool, typed, "."});
    EXPECT_EQ(run.exit_status, 2) << typed;
    EXPECT_NE(run.err.find(std::string("did you mean '") + meant + "'?"), std::string::npos)
        << run.err;
  }
  // A word that resembles no command must get no suggestion; the message then stays a plain
  // refusal.
  EXPECT_EQ(run_program({tool, "frobnicate"}).err.find("did you mean"), std::string::npos);
}

TEST_F(ToolCli, AMisusedOptionSaysWhichCommandAndWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"show", "--bogus", "x"}, "volinfo: show: unrecognized option '--bogus'\n"},
      {{"show", "-Z", "x"}, "volinfo: show: unrecognized option '-Z'\n"},
      {{"lint", "--format"}, "volinfo: lint: option '--format' needs a value\n"},
      {{"set", "-f"}, "volinfo: set: option '-f' needs a value\n"},
      {{"check", "--cross-mounts=1"}, "volinfo: check: option '--cross-mounts' takes no value\n"},
      {{"root", "-x"}, "volinfo: root: unrecognized option '-x'\n"},
      {{"unset", "--add", "x", "y"},
       "volinfo: --add is for set: unset removes keywords by naming them\n"},
      {{"check", "--color=sometimes"}, "volinfo: --color takes auto, always or never\n"},
      // Operands, counted by the command's rows.
      {{"root"}, "volinfo: root needs a PATH\n"},
      {{"get", "x", "y", "z"}, "volinfo: get needs a PATH and a KEY\n"},
      {{"set", "x", "y"}, "volinfo: set needs a PATH, a KEY and a VALUE\n"},
      {{"policy"}, "volinfo: policy takes check [FILE] or show PATH\n"},
      {{"policy", "check", "a", "b"}, "volinfo: policy takes check [FILE] or show PATH\n"},
      // The word is the user's: it is shown escaped.
      {{"show", "--\x1b[2Jx"}, "volinfo: show: unrecognized option '--\\x1b[2Jx'\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const program_result run = run_program(argv);
    EXPECT_EQ(run.exit_status, 2) << c.said;
    // Only the first line is compared, newline included; the hint that follows is checked
    // separately. If the output held no newline, find would give npos, adding 1 would wrap to 0,
    // and the empty string would fail the comparison.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.said);
    EXPECT_NE(run.err.find("Try 'volinfo "), std::string::npos) << run.err;
  }
  // Standard input is no file that --fix could change.
  const program_result fix_input = run_program({tool, "lint", "--fix", "-"});
  EXPECT_EQ(fix_input.exit_status, 2);
  // The whole of standard error is compared, so this refusal comes without the "Try" line that the
  // cases above require.
  EXPECT_EQ(fix_input.err, "volinfo: --fix changes a file; standard input is none\n");
}

TEST_F(ToolCli, AFailedWriteToStandardOutputFailsTheRun) {
  // The explicit std::string gives the list's elements one type; a bare literal among them would
  // keep the loop's braced list from being deduced.
  for (const std::string &command :
       {"\"$TOOL\" show '" + one + "'", std::string("\"$TOOL\" --help"),
        "\"$TOOL\" lint --format=json '" + one + "'", "\"$TOOL\" check '" + one + "'"}) {
    // /dev/full accepts an open but fails writes with "No space left on device". The redirection
    // is the reason for running through the shell.
    const program_result run = shell(command + " > /dev/full");
    EXPECT_EQ(run.exit_status, 3) << command;
    EXPECT_NE(run.err.find("volinfo: cannot write to standard output: No space left on device"),
              std::string::npos)
        << command << ": " << run.err;
  }
}

TEST_F(ToolCli, AWaitForTheLockNamesItsHolderAndCanBeGivenUp) {
  lock_holder writer(one + ".AppleDesktop/.volinfo", F_WRLCK);
  for (const char *command : {"show", "lint"}) {
    const program_result run = run_program({tool, command, "--wait=1.5", one});
    EXPECT_EQ(run.exit_status, 3) << command;
    // The tail that both messages share: the notice that a wait has begun and the one that it was
    // given up must name the same file and the same holder.
    const std::string held = "lock on " + one + ".AppleDesktop/.volinfo, held by process " +
                             std::to_string(writer.pid()) + "\n";
    EXPECT_NE(run.err.find("volinfo: waiting up to 1.5 seconds for the " + held), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("volinfo: gave up waiting 1.5 seconds for the " + held),
              std::string::npos)
        << run.err;
  }
  // With a wait of 0 the tool gives up at once, so the giving-up message appears without a waiting
  // notice before it.
  const program_result soon = run_program({tool, "show", "--wait=0", one});
  EXPECT_EQ(soon.exit_status, 3);
  EXPECT_EQ(soon.err.find("waiting up to"), std::string::npos) << "no notice before a second";
  EXPECT_NE(soon.err.find("gave up waiting 0 seconds"), std::string::npos) << soon.err;
  // A wait that is not a number is misuse, status 2, and is told apart from a lock that could not
  // be had, status 3.
  EXPECT_EQ(run_program({tool, "show", "--wait=soon", one}).exit_status, 2);
}

TEST_F(ToolCli, NoVolumeComesWithItsReason) {
  // The link lies one level above the start, so the reason must name the directory that was
  // reached on the climb, not the PATH given.
  tree.make_dir("dangling/inner");
  tree.make_symlink("nowhere", "dangling/.AppleDesktop");
  // One slash and 5000 characters make 5001 bytes, over the 4095 that the message names.
  const std::string too_long = "/" + std::string(5000, 'x');
  const struct {
    std::string script;
    std::string reason;
  } cases[] = {
      {"\"$TOOL\" root '" + too_long + "'",
       "the path is longer than the 4095 bytes the loader takes"},
      {"\"$TOOL\" root '" + tree.path("dangling/inner") + "'",
       tree.path("dangling") +
           "/.AppleDesktop is a symbolic link that leads nowhere, so it marks no volume"},
  };
  for (const auto &c : cases) {
    const program_result run = shell(c.script);
    EXPECT_EQ(run.exit_status, 3) << c.script;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.script << ": " << run.err;
  }
}

TEST_F(ToolCli, NoFreeDescriptorIsSaidAsSuch) {
  // In a child whose every new descriptor is refused.
  const std::string said = run_in_child([this]() -> std::string {
    // The capture is set up before the count, so descriptors it opens are already in place when
    // the limit falls.
    stderr_capture messages;
    // dup returns the lowest free number, and closing it frees that number again. With 0 to 4 open
    // it gives 5; the limit is one above the highest number allowed, so a limit of 5 refuses 5 and
    // everything after it.
    const int lowest_free = dup(STDIN_FILENO);
    close(lowest_free);
    const rlimit none_more{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    // valgrind keeps descriptors of its own and refuses a lower limit.
    if (setrlimit(RLIMIT_NOFILE, &none_more) != 0) return "skip";
    volinfo_tool::report_no_volume(one.c_str());
    return messages.finish();
  });
  // The child can only hand back a string, so the skip is decided here in the parent.
  if (said == "skip") GTEST_SKIP() << "cannot lower the descriptor limit here";
  EXPECT_NE(said.find("no free file descriptor"), std::string::npos) << said;
}

// With one descriptor free, the climb from PATH runs out on its way up:
// that is said, not "no directory holds .AppleDesktop".
TEST_F(ToolCli, AClimbOutOfDescriptorsIsNoVerdictOnWhatLiesAbove) {
  const std::string said = run_in_child([this]() -> std::string {
    stderr_capture messages;
    const int lowest_free = dup(STDIN_FILENO);
    close(lowest_free);
    // One higher than in the previous test: if 5 is the lowest free number, the limit of 6 allows
    // 5 and refuses a second descriptor opened beside it.
    const rlimit one_more{static_cast<rlim_t>(lowest_free + 1),
                          static_cast<rlim_t>(lowest_free + 1)};
    if (setrlimit(RLIMIT_NOFILE, &one_more) != 0) return "skip";
    // Starting at .AppleDesktop inside the volume forces a step up, since the root is its parent.
    const bool found =
        volinfo_tool::locate_volume((one + "/.AppleDesktop").c_str(), vinfo::start_links::follow)
            .has_value();
    // The search has finished before the messages are collected, so what it wrote is included. The
    // prefix tells the parent which outcome it has.
    return (found ? "found\n" : "") + messages.finish();
  });
  if (said == "skip") GTEST_SKIP() << "cannot lower the descriptor limit here";
  if (said.rfind("found", 0) == 0) GTEST_SKIP() << "this build climbs within one descriptor";
  EXPECT_NE(said.find("no free file descriptor"), std::string::npos) << said;
  // Running out of descriptors says nothing about the directories above, so the message must not
  // claim that none of them holds a volume.
  EXPECT_EQ(said.find("holds .AppleDesktop"), std::string::npos) << said;
}

TEST_F(ToolCli, ADirectoryThatMayNotBeEnteredIsSaidAsSuch) {
  // Other users must be able to pass through the tree's root; otherwise the refusal could come
  // from there and not from the locked directory.
  chmod(tree.root().c_str(), 0755);
  const std::string locked = tree.make_dir("one/locked");
  chmod(locked.c_str(), 0);
  // Root is not bound by permission bits, so the check has to run as another user.
  const std::string said = run_unprivileged([&locked]() -> std::string {
    stderr_capture messages;
    volinfo_tool::report_no_volume(locked.c_str());
    return messages.finish();
  });
  // The mode is restored before the skip, which returns from the test, so that the tree can be
  // removed in either case.
  chmod(locked.c_str(), 0755);
  if (said == "skip") GTEST_SKIP() << "cannot drop root here";
  EXPECT_NE(said.find("permission denied entering its directory"), std::string::npos) << said;
}

}  // namespace
}  // namespace vinfo_test

namespace vinfo_test {
namespace {

// Each message reaches standard error in one write, "volinfo: " and all,
// so that the lines of several threads (check's workers) never mix.
TEST(ToolMessages, EachLineIsOneWrite) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace here";
  temp_tree tree;
  const std::string volume = tree.make_volume("locked", "VOL_CHARSET:UTF8\n");
  const lock_holder holder(volume + "/.AppleDesktop/.volinfo", F_WRLCK);
  const std::string trace = tree.path("trace");
  // -f follows the tool's threads and children. -s 400 raises strace's limit on printed strings,
  // 32 characters by default, beyond which the text is cut and its closing newline would not be
  // visible. The 0.3-second wait and the absent path are there to draw one message each.
  const program_result run = run_program(
      {"/usr/bin/strace", "-f", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "400", "-o",
       trace, tool, "lint", "--wait=0.3", "--color=never", volume, volume + "/missing"});
  ASSERT_NE(run.exit_status, 0) << run.err;
  std::istringstream lines(contents(trace));
  int messages = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("write(2, ") == std::string::npos) continue;
    ++messages;
    // strace prints a newline as a backslash and n, so this pattern matches only a string that
    // ends in a newline and was not cut short.
    EXPECT_NE(line.find("\\n\", "), std::string::npos) << "a write that ends no line: " << line;
  }
  // Without a minimum the loop would also pass on a trace that holds no message at all.
  EXPECT_GE(messages, 2) << contents(trace);
}

}  // namespace
}  // namespace vinfo_test

namespace vinfo_test {
namespace {

// A volume whose .AppleDesktop holds no settings file has no key set: get
// finds none (1, as git config --get of a missing file), unset has nothing
// to remove (0, unchanged, and no file made), set makes the file; show
// says the failure once, in the tool's words.
TEST(NoSettingsFile, IsAVolumeWithoutKeys) {
  temp_tree tree;
  tree.make_dir("v/.AppleDesktop");
  const std::string volume = tree.path("v");
  const std::string file = volume + "/.AppleDesktop/.volinfo";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"get", volume, "VOL_CHARSET"}, 1, "", ""},
      {{"unset", volume, "VOL_CHARSET"}, 0, "", file + ": unchanged\n"},
      {{"unset", volume, "VOLUME_OPTS", "READONLY"}, 0, "", file + ": unchanged\n"},
      {{"unset", "--json", volume, "CNIDDBDPORT"},
       0,
       "{\n  \"file\": \"" + file + "\",\n  \"changed\": false,\n  \"dry_run\": false\n}\n",
       ""},
      {{"unset", volume, "NO_SUCH_KEY"}, 2, "", "volinfo: " + file + " has no NO_SUCH_KEY\n"},
      {{"show", volume},
       3,
       "",
       "volinfo: cannot read the settings of the volume at " + volume + "/: it has no " + file +
           "\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const program_result run = run_program(argv);
    EXPECT_EQ(run.exit_status, c.status) << c.args[0] << " " << c.args.back() << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args.back();
    // Checked after each case, both as a result and because the next case starts from the same
    // state.
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "made by " << c.args[0];
  }
  EXPECT_EQ(run_program({tool, "set", "--quiet", volume, "VOL_CHARSET", "UTF8"}).exit_status, 0);
  EXPECT_EQ(contents(file), "VOL_CHARSET:UTF8\n");
}

// Any other failure is one message too: the tool's, with the loader's
// cause in it.
TEST(NoSettingsFile, AnUnreadableOneIsOneMessageWithItsCause) {
  temp_tree tree;
  // A directory in the file's place makes the open fail with "Is a directory" even for root, which
  // a file without permissions would not do.
  tree.make_dir("v/.AppleDesktop/.volinfo");
  const std::string volume = tree.path("v");
  for (const char *command : {"show", "get"}) {
    std::vector<std::string> argv = {tool, command, volume};
    // get needs a KEY after its PATH; without it the run would end as misuse, before the settings
    // are read.
    if (std::string(command) == "get") argv.push_back("VOL_CHARSET");
    const program_result run = run_program(argv);
    EXPECT_EQ(run.exit_status, 3) << command;
    // Standard error is compared whole, so a second message from the loader beside the tool's own
    // would fail here.
    EXPECT_EQ(run.err, "volinfo: cannot read the settings of the volume at " + volume +
                           "/: error opening volinfo (" + volume +
                           "/.AppleDesktop/.volinfo): Is a directory\n")
        << command;
  }
}

}  // namespace
}  // namespace vinfo_test
