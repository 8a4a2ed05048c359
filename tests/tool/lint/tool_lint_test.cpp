// The lint's checks and how it reports them: codes, hints that give the
// fixed line, one finding for CR LF line ends, at most 100 findings of a
// code, drafts and standard input, --ignore and the summary line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/lint_codes.hpp"
#include "common/settings/settings_lint.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
const std::string source_dir = VOLINFO_SOURCE_DIR;
const std::string codepages = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";

std::vector<volinfo_tool::finding> findings_for(const std::string &settings) {
  temp_tree tree;
  const std::string file = tree.write_file("draft", codepages + settings);
  volinfo_tool::finding_list found;
  volinfo_tool::lint_report report;
  EXPECT_TRUE(volinfo_tool::lint_settings_file(file.c_str(), found, report));
  return found.findings;
}

struct check_case {
  const char *name;
  std::string settings;
  std::string code;           // empty: no finding at all
  std::string hint;           // a part of the hint of that finding
  unsigned once = 0;          // 1: CODE is found exactly once
  std::string not_code = {};  // a code that must not be found
  std::string message = {};   // a part of the message of that finding
};

const check_case check_cases[] = {
    {"port_above_65535", "CNIDDBDPORT:70000\n", "port-out-of-range", "1 to 65535"},
    {"port_zero", "CNIDDBDPORT:0\n", "port-out-of-range", ""},
    {"port_negative", "CNIDDBDPORT:-1\n", "port-out-of-range", ""},
    {"port_fine", "CNIDDBDPORT:4700\n", "", ""},
    {"port_without_digits", "CNIDDBDPORT:abc\n", "port-no-digits", "decimal number"},
    {"port_with_garbage", "CNIDDBDPORT:12x\n", "port-trailing-garbage", "digits alone"},
    {"trailing_space_in_a_text", "CNIDBACKEND:dbd \n", "space-in-value", "remove the space"},
    {"space_inside_a_text_is_fine", "CNIDDBDHOST:a b\n", "", ""},
    {"last_c0_control",
     "CNIDBACKEND:a\x1f\n",
     "control-character",
     "volinfo set refuses",
     0,
     {},
     "the control character 0x1F"},
    {"delete_is_a_control", "CNIDBACKEND:a\x7f\n", "control-character", "volinfo set refuses"},
    // What set refuses, the lint reports.
    {"escape_in_a_text", "CNIDBACKEND:d\x1b[2Jb\n", "control-character", "volinfo set refuses"},
    {"tab_in_a_host", "CNIDDBDHOST:a\tb\n", "control-character", ""},
    {"cr_lf_is_no_control_character",
     "CNIDBACKEND:dbd\r\n",
     "carriage-return",
     "",
     0,
     {},
     "1 line ends in CR LF (the first is line "},
    {"casefold_both_ways", "VOLCASEFOLD:MTOULOWER MTOUUPPER \n", "casefold-conflict", ""},
    {"casefold_both_ways_over_two_lines", "VOLCASEFOLD:UTOMUPPER \nVOLCASEFOLD:UTOMLOWER \n",
     "casefold-conflict", ""},
    {"casefold_conflicts_are_one_finding",
     "VOLCASEFOLD:MTOULOWER MTOUUPPER \nVOLCASEFOLD:UTOMUPPER UTOMLOWER \n", "casefold-conflict",
     "", 1},
    {"option_list_with_cr_lf", "VOLUME_OPTS:USEDOTS \r\n", "carriage-return", "", 1,
     "option-without-space"},
    {"commas_between_keywords", "VOLUME_OPTS:USEDOTS,NODEV \n", "keyword-separator",
     "\"VOLUME_OPTS:USEDOTS NODEV \""},
    {"tabs_between_keywords", "VOLUME_OPTS:USEDOTS\tNODEV \n", "keyword-separator",
     "\"VOLUME_OPTS:USEDOTS NODEV \""},
    {"commas_in_the_last_keyword", "VOLUME_OPTS:USEDOTS,NODEV", "keyword-separator",
     "\"VOLUME_OPTS:USEDOTS NODEV \""},
    {"space_after_the_colon", "VOLUME_OPTS: USEDOTS \n", "space-after-colon",
     "\"VOLUME_OPTS:USEDOTS \""},
    {"fixed_line_fixes_every_word", "VOLUME_OPTS:usedots ReadOnly NODEV", "option-without-space",
     "\"VOLUME_OPTS:USEDOTS READONLY NODEV \""},
    // A near miss between separators, or without its space, is a finding
    // of its own, though the hint's line would make it the keyword.
    {"near_miss_between_commas", "VOLUME_OPTS:USEDOTS,READONY, UNIXPRIV \n", "unknown-option",
     "did you mean READONLY?", 1},
    {"near_miss_without_its_space", "VOLUME_OPTS:USEDOTS READONY", "unknown-option",
     "did you mean READONLY?", 1},
    {"separators_in_two_words_are_one_finding", "VOLUME_OPTS:USEDOTS,NODEV UNIXPRIV,READONLY \n",
     "keyword-separator", "", 1},
    // The space after the colon is said apart; two spaces later on are
    // still an empty keyword.
    {"empty_keyword_after_a_space_after_the_colon", "VOLUME_OPTS: USEDOTS  NODEV \n",
     "empty-keyword", "", 1},
    // However many pieces the loader cuts it into, a line is long once.
    {"line_of_three_pieces", "CNID_DBPATH:" + std::string(9000, 'x') + "\n", "long-line", "", 1},
};

class LintChecks : public ::testing::TestWithParam<check_case> {};

void PrintTo(const check_case &c, std::ostream *out) {
  *out << c.name;
}

TEST_P(LintChecks, FindWhatTheLoaderPassesOver) {
  const check_case &c = GetParam();
  const auto found = findings_for(c.settings);
  if (c.code.empty()) {
    EXPECT_TRUE(found.empty()) << found.front().code;
    return;
  }
  bool seen = false;
  for (const auto &f : found) {
    EXPECT_TRUE(volinfo_tool::is_lint_code(f.code)) << f.code;
    if (f.code == c.code) {
      seen = true;
      EXPECT_NE(f.hint.find(c.hint), std::string::npos) << f.hint;
      EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
    }
  }
  EXPECT_TRUE(seen) << c.code;
  unsigned times = 0;
  for (const auto &f : found) {
    times += f.code == c.code;
    EXPECT_NE(f.code, c.not_code);
  }
  if (c.once != 0) {
    EXPECT_EQ(times, 1u) << c.code;
  }
  if (c.code == "space-after-colon") {
    for (const auto &f : found) EXPECT_NE(f.code, "empty-keyword");
  }
  if (c.code == "carriage-return") {
    for (const auto &f : found) EXPECT_NE(f.code, "control-character");
  }
}

INSTANTIATE_TEST_SUITE_P(Lint, LintChecks, ::testing::ValuesIn(check_cases),
                         [](const ::testing::TestParamInfo<check_case> &param) {
                           return std::string(param.param.name);
                         });

TEST(LintReport, OnOneOutputTheSummaryComesAfterEveryFinding) {
  // Standard output and error on one file, as in cron mail or 2>&1 | tee.
  temp_tree tree;
  std::string settings;
  for (int n = 0; n < 50; ++n) settings += "UNKNOWN_" + std::to_string(n) + ":x\n";
  const std::string file = tree.write_file("draft", codepages + settings);
  const program_result run =
      run_program({"/bin/sh", "-c", "exec \"$0\" lint --file=\"$1\" 2>&1", tool, file});
  EXPECT_EQ(run.exit_status, 1);
  const std::string summary = "50 findings in " + file + "\n";
  ASSERT_GE(run.out.size(), summary.size());
  EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary) << run.out;
  EXPECT_EQ(run.out.find(summary), run.out.size() - summary.size());
}

TEST(LintReport, AFileWhoseReadFailsPartWayIsSaidSoNotCalledAnotherKind) {
  // The kernel's page map is a regular file that refuses a read of one
  // byte: what is said of it is of the part read, and the read's error.
  if (access("/proc/self/pagemap", R_OK) != 0) GTEST_SKIP() << "no /proc/self/pagemap";
  const program_result lint = run_program({tool, "lint", "--file=/proc/self/pagemap"});
  EXPECT_EQ(lint.exit_status, 3);
  EXPECT_NE(lint.err.find("cannot read /proc/self/pagemap past its first 1048576 bytes: " +
                          std::string(std::strerror(EINVAL))),
            std::string::npos)
      << lint.err;
  EXPECT_EQ(lint.err.find("not a regular file"), std::string::npos) << lint.err;
}

TEST(LintReport, CrLfLineEndsAreOneFindingForTheFile) {
  std::string settings;
  for (const char *line : {"CNIDBACKEND:dbd", "CNID_DBPATH:/var/db", "CNIDDBDHOST:localhost",
                           "CNIDDBDPORT:4700", "ADOUBLE_VER:v2"}) {
    settings += std::string(line) + "\r\n";
  }
  unsigned carriage_returns = 0;
  for (const auto &f : findings_for(settings)) {
    if (f.code == "carriage-return") {
      ++carriage_returns;
      EXPECT_EQ(f.line, 0u);
      EXPECT_EQ(f.message.rfind("5 lines end in CR LF", 0), 0u) << f.message;
    }
  }
  EXPECT_EQ(carriage_returns, 1u);
}

TEST(LintReport, ShowsAHundredFindingsOfACodeAndCountsTheRest) {
  temp_tree tree;
  std::string settings = codepages;
  for (int i = 0; i < 250; ++i) settings += "NO_SUCH_KEY_" + std::to_string(i) + ":x\n";
  const std::string file = tree.write_file("many", settings);
  const program_result run = run_program({tool, "lint", "--file=" + file});
  EXPECT_EQ(run.exit_status, 1);
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = run.out.find(": warning: unknown key", at)) != std::string::npos;
       ++at) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 100u);
  EXPECT_NE(run.out.find(file + ": note: 150 more unknown-key findings are not shown"),
            std::string::npos);
  EXPECT_EQ(run.err, "250 findings in " + file + "\n");
}

TEST(LintReport, DraftsStandardInputAndIgnoredCodes) {
  temp_tree tree;
  const std::string draft = tree.write_file("volinfo.new", codepages + "BOGUS:1\nCNIDDBDPORT:0\n");
  const program_result from_file = run_program({tool, "lint", "--file=" + draft});
  EXPECT_EQ(from_file.exit_status, 1);
  EXPECT_NE(from_file.out.find(draft + ":3: warning: unknown key \"BOGUS\""), std::string::npos);

  const program_result from_stdin =
      run_program({"/bin/sh", "-c", "'" + tool + "' lint - < '" + draft + "'"});
  EXPECT_EQ(from_stdin.exit_status, 1);
  EXPECT_NE(from_stdin.out.find("(standard input):3: warning: unknown key"), std::string::npos);
  EXPECT_EQ(from_stdin.err, "2 findings in (standard input)\n");

  const program_result ignored = run_program(
      {tool, "lint", "--ignore=unknown-key,port-out-of-range,readable-by-others", "--file", draft});
  EXPECT_EQ(ignored.exit_status, 0);
  EXPECT_EQ(ignored.out, "");
  EXPECT_EQ(ignored.err, draft + ": no findings (2 findings accepted by policy)\n");
  EXPECT_EQ(run_program({tool, "lint", "--ignore=no-such-code", "--file=" + draft}).exit_status, 2);
}

// Like the loader, the lint reads no more than the loader's bound: a larger
// file is refused at once by its size, one that turns out larger while it
// is read (a pipe) after one byte more.
TEST(LintReport, AFileBeyondTheLoadersBoundIsSaidToBeTooLargeAndNotReadFurther) {
  temp_tree tree;
  const std::string file =
      tree.write_file("huge", codepages + std::string(2 << 20, '\n') + "BOGUS:late\n");
  volinfo_tool::finding_list found;
  volinfo_tool::lint_report report;
  EXPECT_TRUE(volinfo_tool::lint_settings_file(file.c_str(), found, report));
  ASSERT_EQ(found.findings.size(), 1u);
  EXPECT_EQ(found.findings[0].code, "too-large");
  EXPECT_EQ(found.findings[0].line, 0u);  // the file's, no line's
  EXPECT_NE(found.findings[0].message.find("holds " + std::to_string(report.bytes) +
                                           " bytes, more than the 1048576 the loader reads"),
            std::string::npos)
      << found.findings[0].message;

  const program_result piped = run_program(
      {"/bin/sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' '\\n' | '" + tool + "' lint -"});
  EXPECT_EQ(piped.exit_status, 1);
  EXPECT_NE(piped.out.find("holds more than 1048576 bytes, the most the loader reads"),
            std::string::npos)
      << piped.out;
}

TEST(ToolLint, AFileWhoseReadFailsIsSaidSoAndNeverClean) {
  // The tool's own memory: a read at its start fails (EIO).
  const program_result run = run_program({tool, "lint", "--file=/proc/self/mem"});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.err, "volinfo: cannot read /proc/self/mem: Input/output error\n");
}

TEST(ToolLint, AFifoAsSettingsFileIsNotARegularFileAndNothingElse) {
  // The loader reads no FIFO: lint says so and could not look; check calls
  // the volume unloadable, with no finding about lines such a file lacks.
  temp_tree tree;
  const std::string root = tree.make_volume("srv/v", "");
  const std::string file = root + ".AppleDesktop/.volinfo";
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  const program_result lint = run_program({tool, "lint", root});
  EXPECT_EQ(lint.exit_status, 3);
  EXPECT_EQ(lint.out, "");
  EXPECT_EQ(lint.err, "volinfo: cannot read " + file + ": not a regular file\n");
  const auto check =
      nlohmann::json::parse(run_program({tool, "check", "--json", tree.path("srv")}).out);
  const auto &volume = check.at("volumes").at(0);
  EXPECT_EQ(volume.at("verdict"), "unloadable");
  EXPECT_EQ(volume.at("finding_count"), 0) << volume;
  EXPECT_NE(volume.dump().find("Not a regular file"), std::string::npos) << volume;
}

TEST(ToolLint, NotesASettingsFileThatOthersMayReadAndSoLock) {
  // Whoever may open it may hold its read lock and keep every writer
  // waiting.  It is an info finding: below the severity that counts unless
  // asked for, so the file is clean, but never left out unsaid.
  temp_tree tree;
  const std::string volume = tree.make_volume("vol", codepages);
  const std::string file = volume + ".AppleDesktop/.volinfo";
  for (const mode_t mode : {mode_t{0644}, mode_t{0640}, mode_t{0600}}) {
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    const program_result text = run_program({tool, "lint", volume});
    EXPECT_EQ(text.exit_status, 0) << text.out;
    EXPECT_EQ(text.out, "");
    const program_result json = run_program({tool, "lint", "--json", volume});
    const auto elements = nlohmann::json::parse(json.out);
    const program_result asked = run_program({tool, "lint", "--severity=info", volume});
    if (mode == 0600) {
      EXPECT_EQ(text.err, file + ": no findings\n");
      EXPECT_TRUE(elements.empty()) << json.out;
      EXPECT_EQ(asked.exit_status, 0) << asked.out;
      continue;
    }
    EXPECT_EQ(text.err, file + ": no findings (1 finding below --severity=warning)\n");
    EXPECT_EQ(elements, nlohmann::json::parse(R"([{"file": ")" + file +
                                              R"(", "accepted": 0, "below_severity": 1}])"))
        << json.out;
    EXPECT_EQ(asked.exit_status, 1);
    char mode_said[16];
    std::snprintf(mode_said, sizeof mode_said, "(mode %04o)", static_cast<unsigned>(mode));
    EXPECT_EQ(
        asked.out.rfind(file + ": info: users other than its owner may read it " + mode_said, 0),
        0u)
        << asked.out;
    EXPECT_NE(asked.out.find("[readable-by-others]\n" + file +
                             ": note: make it its owner's alone: chmod 600 " + file + "\n"),
              std::string::npos)
        << asked.out;
  }
}

TEST(ToolLint, InJsonWhatCouldNotBeReadIsNoCleanEmptyArray) {
  // A volume without a settings file, a missing PATH and a clean file: the
  // first two are elements that say what could not be read.
  temp_tree tree;
  tree.make_dir("bare/.AppleDesktop");
  const std::string clean = tree.write_file("clean", codepages);
  const program_result run =
      run_program({tool, "lint", "--json", "--ignore=readable-by-others", "--file=" + clean,
                   tree.path("bare"), tree.path("missing")});
  EXPECT_EQ(run.exit_status, 3);
  const auto elements = nlohmann::json::parse(run.out);
  ASSERT_EQ(elements.size(), 2u) << run.out;
  EXPECT_EQ(elements[0].at("path"), tree.path("bare"));
  EXPECT_EQ(elements[0].at("ok"), false);
  EXPECT_EQ(
      elements[0].at("messages"),
      nlohmann::json::array({{{"code", "not-read"},
                              {"text", "cannot read " + tree.path("bare/.AppleDesktop/.volinfo") +
                                           ": No such file or directory"}}}));
  EXPECT_EQ(elements[1].at("path"), tree.path("missing"));
  EXPECT_EQ(elements[1].at("ok"), false);
}

TEST(ToolLint, ExitsZeroAndSaysSoForACleanFile) {
  temp_tree tree;
  const std::string volume =
      tree.make_volume("volume", contents(source_dir + "/examples/volume/.AppleDesktop/.volinfo"));
  const program_result run = run_program({tool, "lint", volume});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, volume + ".AppleDesktop/.volinfo: no findings\n");
}

TEST(ToolLint, TakesAFileAsSettingsOnlyWhenNamedByFile) {
  temp_tree tree;
  const std::string file = tree.write_file("loose/.volinfo", "VOLUME_OPTS:PRODOS\n");
  const program_result run = run_program({tool, "lint", "--file=" + file});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out.rfind(file + ":1: warning: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("[option-without-space]"), std::string::npos) << run.out;
  // Any other PATH is the volume around it, as for every command: a
  // document is never read as settings.
  const program_result loose = run_program({tool, "lint", file});
  EXPECT_EQ(loose.exit_status, 3);
  EXPECT_EQ(loose.out, "");
  const std::string volume = tree.make_volume("vol", codepages);
  const std::string document = tree.write_file("vol/docs/readme.txt", "no settings: here\n");
  const program_result inside = run_program({tool, "lint", document});
  EXPECT_EQ(inside.exit_status, 0) << inside.out;
  EXPECT_EQ(inside.err, volume + ".AppleDesktop/.volinfo: no findings\n");
  EXPECT_EQ(run_program({tool, "lint", "--file=" + tree.path("vol")}).exit_status, 3);
}

TEST(LintReport, TheSummaryCountsAsItSays) {
  temp_tree tree;
  const struct {
    std::string settings;
    std::string said;
  } cases[] = {
      {codepages + "BOGUS:1\n", "1 finding in "},
      {codepages + "BOGUS:1\nBOGUS2:1\n", "2 findings in "},
  };
  for (const auto &c : cases) {
    const std::string file = tree.write_file("draft", c.settings);
    chmod(file.c_str(), 0600);
    const program_result run = run_program({tool, "lint", "--file=" + file});
    EXPECT_EQ(run.err, c.said + file + "\n");
  }
}

TEST(LintFix, ShowsAHundredFixesThenCountsTheRestAndSaysTheChangeInJson) {
  // 150 option lists whose last keyword lacks its space: a fix each.
  temp_tree tree;
  std::string settings = codepages;
  for (int n = 0; n < 150; ++n) settings += "VOLUME_OPTS:NODEV\n";
  // And more findings of a code than are shown, which the fixes leave.
  for (int n = 0; n < 120; ++n) settings += "NO_SUCH_KEY_" + std::to_string(n) + ":x\n";
  const std::string volume = tree.make_volume("vol", settings);
  const std::string file = volume + ".AppleDesktop/.volinfo";
  const program_result dry =
      run_program({tool, "lint", "--fix", "--unsafe-fixes", "--dry-run", volume});
  std::size_t shown = 0;
  for (std::size_t at = 0; (at = dry.out.find(": would fix: ", at)) != std::string::npos; ++at) {
    ++shown;
  }
  EXPECT_EQ(shown, 100u) << dry.out;
  EXPECT_NE(dry.out.find(file + ": note: 50 more fixes are not shown [fix]"), std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find(file + ": note: 20 more unknown-key findings are not shown [unknown-key]"),
            std::string::npos)
      << dry.out;
  const program_result json =
      run_program({tool, "lint", "--fix", "--unsafe-fixes", "--json", volume});
  EXPECT_EQ(json.exit_status, 1) << json.out << json.err;
  const auto elements = nlohmann::json::parse(json.out);
  bool said = false;
  for (const auto &element : elements) {
    if (element.contains("changed")) {
      EXPECT_EQ(element.at("file"), file);
      EXPECT_EQ(element.at("changed"), true);
      EXPECT_EQ(element.at("dry_run"), false);
      said = true;
    }
  }
  EXPECT_TRUE(said) << json.out;
}

TEST(ToolLint, ReadsAFileThatGetsTheNumberOfAClosedStandardInput) {
  // With standard input closed, the file opened takes descriptor 0.
  temp_tree tree;
  const std::string file = tree.write_file("draft", codepages + "BOGUS:1\n");
  const program_result run =
      run_program({"/bin/sh", "-c", "exec \"$0\" lint --file=\"$1\" <&-", tool, file});
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_NE(run.out.find(file + ":3: warning: unknown key \"BOGUS\""), std::string::npos)
      << run.out << run.err;
  const std::string volume = tree.make_volume("vol", codepages + "BOGUS:1\n");
  const program_result by_volume =
      run_program({"/bin/sh", "-c", "exec \"$0\" lint \"$1\" <&-", tool, volume});
  EXPECT_EQ(by_volume.exit_status, 1) << by_volume.err;
  const program_result fixed =
      run_program({"/bin/sh", "-c", "exec \"$0\" lint --fix \"$1\" <&-", tool, volume});
  EXPECT_EQ(fixed.exit_status, 1) << fixed.err;
  const program_result directory =
      run_program({"/bin/sh", "-c", "exec \"$0\" lint --file=\"$1\" <&-", tool, tree.path("vol")});
  EXPECT_EQ(directory.exit_status, 3);
  EXPECT_EQ(directory.err, "volinfo: cannot read " + tree.path("vol") + ": Is a directory\n");
  // Standard input that is a directory says so too.
  const program_result from_directory =
      run_program({"/bin/sh", "-c", "exec \"$0\" lint - < \"$1\"", tool, tree.path("vol")});
  EXPECT_EQ(from_directory.exit_status, 3);
  EXPECT_EQ(from_directory.err, "volinfo: cannot read (standard input): Is a directory\n");
}

}  // namespace
}  // namespace vinfo_test
