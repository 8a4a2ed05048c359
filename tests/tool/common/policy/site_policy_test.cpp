// A site's policy file, --ignore and --severity, applied by check and lint
// to real trees: what a policy accepts turns a volume green and is counted,
// what it makes matter less stops counting, and a policy with an error
// stops the run at its line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Each test builds a small tree of volumes, runs the built tool on it as a child process and
// compares its exit status, standard output and standard error with literal text. The fixture
// gives a test three volumes with one finding apiece; the test writes a policy file and passes its
// path by --policy, or by the VOLINFO_POLICY variable, so the expected totals follow from three
// findings and the rules. Status 0 means that nothing counts, 1 that a finding counts or a policy
// section was not applied, 2 that the run was refused, and 3 that the volume shown does not exist.
const std::string tool = VOLINFO_TOOL_PATH;
// Ends its lines in LF alone, so the only carriage return in a volume is the one put before it. A
// CR here would give volumes further findings and upset the totals.
const std::string codepages = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";

// Two volumes written by peers that end lines in CR LF, and one with an
// unknown key.
class SitePolicy : public ::testing::Test {
 protected:
  // One finding for each volume: carriage-return in peers and others, unknown-key in typo. The
  // totals in the tests, such as "3 volumes, 2 with problems", rest on this; a further volume or
  // finding below srv changes them all.
  void SetUp() override {
    peers = tree.make_volume("srv/peers", "CNIDBACKEND:dbd\r\n" + codepages);
    others = tree.make_volume("srv/others", "CNIDBACKEND:dbd\r\n" + codepages);
    typo = tree.make_volume("srv/typo", codepages + "BOGUS:1\n");
  }

  // Writes TEXT as a policy file; its name.
  std::string policy(const std::string &text) { return tree.write_file("policy", text); }

  // Puts the options before the one operand, srv, so a run covers all three volumes. The caller
  // gets the whole result, since some tests read standard error as well as the table.
  program_result check(const std::vector<std::string> &options) {
    std::vector<std::string> argv{tool, "check"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(tree.path("srv"));
    return run_program(argv);
  }

  // GoogleTest makes a new fixture object for each test, so policies, modes and links left in one
  // tree do not reach the next test.
  temp_tree tree;
  // The names end in a slash: a test appends ".AppleDesktop/.volinfo" to them directly, and the
  // tool prints them so as root_path. tree.path("srv/peers") has no such slash, which is why the
  // sections are spelled with it.
  std::string peers, others, typo;
};

// Two policies in turn: one section for peers alone, then [*] for all. The first leaves the
// findings of others and typo counted, so the run still exits with 1 although peers is ok.
TEST_F(SitePolicy, AcceptsAFindingBelowAPathAndCountsIt) {
  const std::string file = policy("[" + tree.path("srv/peers") + "]\ncarriage-return = ignore\n");
  const program_result text = check({"--policy=" + file});
  EXPECT_EQ(text.exit_status, 1) << text.out << text.err;
  // "dbd\\r" is a backslash and an r, as the tool prints the carriage return that it read as part
  // of the value. The 0 after it is the count of findings that still matter; the same row for
  // others has 1.
  EXPECT_NE(
      text.out.find("ok         no  MAC_ROMAN         UTF8         (none)  dbd\\r           0  " +
                    peers + "\n"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("problems   no  MAC_ROMAN         UTF8         (none)  dbd\\r           "
                          "1  " +
                          others + "\n"),
            std::string::npos)
      << text.out;
  // The line feed in front ties the match to the start of the summary line, so that "3 volumes"
  // cannot match inside a longer number.
  EXPECT_NE(text.out.find("\n3 volumes, 2 with problems, 1 finding accepted by policy\n"),
            std::string::npos)
      << text.out;

  // Runs before policy() is called again: that function writes to one file name, so a second text
  // takes the place of the first and the path in file would then lead to the new rules.
  const auto json = nlohmann::json::parse(check({"--json", "--policy=" + file}).out);
  EXPECT_EQ(json.at("summary").at("findings_accepted"), 1);
  for (const auto &volume : json.at("volumes")) {
    const bool accepted = volume.at("root_path") == peers;
    EXPECT_EQ(volume.at("verdict"), accepted ? "ok" : "problems") << volume;
    EXPECT_EQ(volume.at("accepted_count"), accepted ? 1 : 0) << volume;
  }

  // The same policy for every volume, and --ignore for one more code.
  const std::string everywhere = policy("[*]\ncarriage-return = ignore ; peers write CR LF\n");
  // Rules and --ignore add up: [*] accepts the carriage returns of peers and others, --ignore the
  // unknown key of typo, which makes 1 + 1 + 1 = 3 accepted and leaves nothing to count. The words
  // after ";" in the policy are a comment and no part of the level.
  const program_result all = check({"--policy=" + everywhere, "--ignore=unknown-key"});
  EXPECT_EQ(all.exit_status, 0) << all.out;
  EXPECT_NE(all.out.find("\n3 volumes, 0 with problems, 3 findings accepted by policy\n"),
            std::string::npos)
      << all.out;
}

TEST_F(SitePolicy, TheMostSpecificSectionDecidesAndSeverityCounts) {
  // Everywhere CR LF is only worth knowing; below srv/others it matters.
  // The unknown key is made an error.
  const std::string file = policy("carriage-return = info\n[" + tree.path("srv") +
                                  "/others/]\ncarriage-return = error\n[*]\nunknown-key = error\n");
  // The rule written before any section holds for all volumes, as one below [*] does. So
  // carriage-return is info for peers, while the longer path makes it error for others, and the
  // later [*] does not undo that.
  const auto json = nlohmann::json::parse(check({"--json", "--policy=" + file}).out);
  std::vector<std::string> severities;
  for (const auto &volume : json.at("volumes")) {
    const bool counted = volume.at("root_path") != peers;
    EXPECT_EQ(volume.at("verdict"), counted ? "problems" : "ok") << volume;
    // An info finding is below the severity that counts by default, so peers is ok with 1 set
    // aside. That is a different tally from accepted_count, which is for findings at level ignore.
    EXPECT_EQ(volume.at("below_severity_count"), counted ? 0 : 1) << volume;
    for (const auto &finding : volume.at("findings")) severities.push_back(finding.at("severity"));
  }
  // Two entries, from others and typo: a finding set aside for its severity is not listed among
  // the findings. Were the one of peers listed, an "info" would stand here too.
  EXPECT_EQ(severities, (std::vector<std::string>{"error", "error"}));

  // Only errors count: the warnings of a run without the policy do not.
  const program_result errors = check({"--severity=error", "--policy=/dev/null"});
  // /dev/null is an empty policy, so the three findings have their own level, warning. All of them
  // lie below error and the run passes.
  EXPECT_EQ(errors.exit_status, 0) << errors.out;
  EXPECT_NE(errors.out.find("\n3 volumes, 0 with problems, 3 findings below --severity=error\n"),
            std::string::npos)
      << errors.out;

  // Still the policy of the test's start, since policy() has not been called since. The metrics
  // keep the finding of peers visible under a reason of its own instead of dropping it.
  const program_result metrics = check({"--format=prometheus", "--policy=" + file});
  EXPECT_NE(
      metrics.out.find("volinfo_volume_findings{root=\"" + others + "\",severity=\"error\"} 1\n"),
      std::string::npos)
      << metrics.out;
  EXPECT_NE(metrics.out.find("volinfo_volume_findings_set_aside{root=\"" + peers +
                             "\",reason=\"below_severity\"} 1\n"),
            std::string::npos)
      << metrics.out;
}

TEST_F(SitePolicy, LintAppliesItToVolumesAndItsEverywhereToFiles) {
  // A settings file that others may read is info by default; this site
  // wants it to count, except in one volume.
  chmod((peers + ".AppleDesktop/.volinfo").c_str(), 0644);
  // Gives this volume a second finding next to its carriage return, so that the two rules of the
  // policy can be told apart.
  chmod((others + ".AppleDesktop/.volinfo").c_str(), 0644);
  const std::string file = policy("[*]\nreadable-by-others = warning\ncarriage-return = ignore\n[" +
                                  tree.path("srv/peers") + "]\nreadable-by-others = ignore\n");
  const program_result peers_lint = run_program({tool, "lint", "--policy=" + file, peers});
  EXPECT_EQ(peers_lint.exit_status, 0) << peers_lint.out;
  // Two accepted by two sections: readable-by-others by the section for peers, carriage-return by
  // [*]. A specific section replaces only the codes it names; the others still come from [*]. With
  // nothing to report the message goes to standard error.
  EXPECT_EQ(peers_lint.err,
            peers + ".AppleDesktop/.volinfo: no findings (2 findings accepted by policy)\n");
  const program_result others_lint = run_program({tool, "lint", "--policy=" + file, others});
  // Here [*] alone applies: the carriage return is accepted, but readable-by-others counts as a
  // warning and fails the run.
  EXPECT_EQ(others_lint.exit_status, 1);
  EXPECT_NE(others_lint.out.find(": warning: users other than its owner may read it"),
            std::string::npos)
      << others_lint.out;
  // A file named by --file lies in no volume: only [*] applies to it.
  const std::string draft = tree.write_file("draft", "CNIDBACKEND:dbd\r\n" + codepages);
  // Sets the mode explicitly, so that the finding does not depend on the umask or on the mode
  // write_file gives.
  chmod(draft.c_str(), 0644);
  const program_result draft_lint =
      run_program({tool, "lint", "--json", "--policy=" + file, "--file=" + draft});
  EXPECT_EQ(draft_lint.exit_status, 1);
  const auto elements = nlohmann::json::parse(draft_lint.out);
  // Must stop the test when it fails: elements is const, and indexing a const JSON array past its
  // end is undefined behaviour.
  ASSERT_EQ(elements.size(), 2u) << draft_lint.out;
  EXPECT_EQ(elements[0].at("code"), "readable-by-others");
  EXPECT_EQ(elements[0].at("severity"), "warning");
  // The last element is a tally for the file and no finding. The 1 accepted is the carriage return
  // that [*] ignores.
  EXPECT_EQ(elements[1], nlohmann::json({{"file", draft}, {"accepted", 1}, {"below_severity", 0}}));
  // [/] is every volume's, and so still no file's.
  const std::string root_wide = policy("[/]\nreadable-by-others = ignore\n");
  // file and root_wide are the same path, now with the [/] rule alone. The carriage return is a
  // warning again, so the run fails even though readable-by-others is accepted.
  EXPECT_EQ(run_program({tool, "lint", "--policy=" + root_wide, others}).exit_status, 1);
  const program_result from_root =
      run_program({tool, "lint", "--severity=info", "--policy=" + root_wide,
                   "--ignore=carriage-return", others});
  // At --severity=info an info finding would count, so status 0 shows that [/] did accept
  // readable-by-others in a volume. The carriage return is taken out by --ignore to leave that as
  // the only question.
  EXPECT_EQ(from_root.exit_status, 0) << from_root.out;
  const program_result draft_under_root =
      run_program({tool, "lint", "--severity=info", "--policy=" + root_wide, "--file=" + draft});
  // The counterpart: same policy and same severity, but a file named by --file. That the code is
  // still reported shows that [/] did not reach it.
  EXPECT_NE(draft_under_root.out.find("[readable-by-others]"), std::string::npos)
      << draft_under_root.out;
}

TEST_F(SitePolicy, ASectionThroughALinkOrNamingNothingIsSaidAndNeverApplied) {
  // A lax section for a directory in a user's home, which she turns into a
  // link to another volume, or to "/"; and one with a typo in its path.
  const std::string legacy = tree.make_dir("home/alice/legacy");
  const std::string file = policy("[" + legacy + "]\ncarriage-return = ignore\n[" +
                                  tree.path("hmoe") + "]\ncarriage-return = ignore\n[" +
                                  tree.path("srv/../srv/peers") + "]\ncarriage-return = ignore\n");
  // The directory has to go before a link can take its name; rmdir works because nothing was put
  // in it.
  ASSERT_EQ(rmdir(legacy.c_str()), 0);
  for (const std::string &target : {tree.path("srv/peers"), std::string("/")}) {
    // Clears the link of the pass before. On the first pass there is nothing to remove and the
    // failure is ignored. remove() takes away the link itself and not the directory it leads to.
    std::remove(legacy.c_str());
    tree.make_symlink(target, "home/alice/legacy");
    const program_result run = check({"--policy=" + file});
    EXPECT_EQ(run.exit_status, 1) << target;
    // Ignoring is laxer than the warning a carriage return has by itself, so the linked section
    // changes nothing at its target, be that peers or "/". All three volumes keep their problem.
    EXPECT_NE(run.out.find("3 volumes, 3 with problems"), std::string::npos) << run.out;
    // Compares the whole of standard error: three warnings in the order of the file and nothing
    // else. The third section would resolve to peers, yet is left out because of its spelling.
    EXPECT_EQ(run.err, "volinfo: " + file + ":1: warning: the section [" + legacy +
                           "] passes through a symbolic link to " + target +
                           "; it is applied there only where it is stricter\n" +
                           "volinfo: " + file + ":3: warning: the section [" + tree.path("hmoe") +
                           "] names no directory; it is not applied\n" + "volinfo: " + file +
                           ":5: warning: the section [" + tree.path("srv/../srv/peers") +
                           "] is not a real path (no \".\" or \"..\"); it is not applied\n")
        << target;
  }
}

TEST_F(SitePolicy, ASectionHerRenameAndLinkTakeOffStillHoldsWhereItIsStricter) {
  // Everywhere a settings file others may read is accepted; in her
  // volume it is an error.  She renames her volume and leaves a link in
  // its place, or renames it alone.
  const std::string volume = tree.make_volume("home/alice/v", codepages);
  // The only finding of this volume, as its settings have neither a carriage return nor an unknown
  // key. Its level therefore decides the verdict alone.
  chmod((volume + ".AppleDesktop/.volinfo").c_str(), 0644);
  // Without a final slash, as rename, symlink and unlink must act on the name itself.
  const std::string named = tree.path("home/alice/v"), moved = tree.path("home/alice/v2");
  const std::string file =
      policy("[*]\nreadable-by-others = ignore\n[" + named + "]\nreadable-by-others = error\n");
  // Reads the same policy and the same directory at each call, so that only the renaming and the
  // link can change a result.
  const auto check_home = [&](const std::string &format) {
    return run_program(
        {tool, "check", "--policy=" + file, "--format=" + format, tree.path("home")});
  };
  // The starting point: her section wins over [*], and the error counts.
  EXPECT_EQ(check_home("text").exit_status, 1);
  ASSERT_EQ(rename(named.c_str(), moved.c_str()), 0);
  // A relative target, resolved from the directory of the link, so it leads to moved. The warning
  // is expected to give the full path and not "v2".
  ASSERT_EQ(symlink("v2", named.c_str()), 0);
  const program_result text = check_home("text");
  // At the link's target, error is stricter than the ignore of [*], so it still applies and the
  // run fails. With a laxer level the target would have kept the rule of [*].
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_NE(text.out.find("1 volume, 1 with problems, 1 policy section not applied as written\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.err.find("passes through a symbolic link to " + moved +
                          "; it is applied there only where it is stricter"),
            std::string::npos)
      << text.err;
  const nlohmann::json json = nlohmann::json::parse(check_home("json").out);
  EXPECT_EQ(json.at("volumes").at(0).at("verdict"), "problems");
  // Comparing parsed JSON leaves the order of the members free, while the array as a whole must
  // match: one entry, with no other section reported.
  EXPECT_EQ(json.at("policy_sections_not_applied"),
            nlohmann::json::parse(R"([{"section": ")" + named + R"(", "line": 3, "reason": )" +
                                  "\"passes through a symbolic link to " + moved +
                                  R"(", "applied": "where stricter"}])"));
  EXPECT_EQ(json.at("summary").at("policy_sections_not_applied"), 1);
  EXPECT_NE(check_home("prometheus").out.find("\nvolinfo_check_policy_sections_not_applied 1\n"),
            std::string::npos);
  // A rename alone leaves the section nothing to apply to: the run says so.
  ASSERT_EQ(unlink(named.c_str()), 0);
  const program_result renamed = check_home("text");
  // No finding counts now, as [*] accepts the only one, and still the status is 1: a section that
  // was not applied fails the run by itself. Otherwise a rename would be enough to turn it green.
  EXPECT_EQ(renamed.exit_status, 1);
  EXPECT_NE(renamed.out.find("1 volume, 0 with problems, 1 finding accepted by policy, 1 policy "
                             "section not applied as written"),
            std::string::npos)
      << renamed.out;
  EXPECT_NE(check_home("prometheus").out.find("\nvolinfo_check_policy_sections_not_applied 1\n"),
            std::string::npos);
}

TEST_F(SitePolicy, VolinfoPolicyStandsInForTheSitesAndPolicyForBoth) {
  // What a test suite sets, so that the machine's own policy never reaches
  // it; --policy still wins, and an absent file is no policy.
  const std::string lax = policy("[*]\nunknown-key = ignore\n");
  // With sh -c the words after the script become $0, $1 and so on: the policy path, the tool, the
  // option and the volume. $2 is left unquoted so that an empty option disappears instead of
  // becoming an empty operand. exec makes the status that of lint.
  const auto lint = [&](const std::string &environment, const std::string &option) {
    return run_program({"/bin/sh", "-c", "VOLINFO_POLICY=\"$0\" exec \"$1\" lint $2 \"$3\"",
                        environment, tool, option, typo})
        .exit_status;
  };
  EXPECT_EQ(lint(lax, ""), 0);
  // The variable still names the lax policy, but the empty one given by --policy replaces it, and
  // the unknown key counts again.
  EXPECT_EQ(lint(lax, "--policy=/dev/null"), 1);
  // Status 1 is the finding at its own level. The same absent path given by --policy ends with 2.
  EXPECT_EQ(lint(tree.path("no-such-policy"), ""), 1);
}

// One faulty policy and the message expected for it. said begins with the line number, and the
// test puts the program name and the file path before it to get the entire standard error.
struct broken_policy {
  const char *name;
  std::string text;
  std::string said;  // after "FILE:"
};

TEST_F(SitePolicy, APolicyWithAnErrorStopsTheRunAtItsLine) {
  const std::vector<broken_policy> cases = {
      {"typo", "# ours\n[*]\ncarriage-retrun = ignore\n",
       "3: \"carriage-retrun\" is no lint code; did you mean carriage-return?\n"},
      {"level", "[*]\nunknown-key = fatal\n",
       "2: unknown-key = \"fatal\": the level is error, warning, info or ignore\n"},
      {"scope", "[srv]\nunknown-key = info\n",
       "2: the section [srv] names no path: [/PATH] for the volumes below PATH, [*] for all\n"},
      {"syntax", "[*]\nunknown-key = info\njust words\nbogus = info\n",
       "3: neither a [PATH] or [*] section, a CODE = LEVEL line nor a comment\n"},
      {"twice", "[*]\nunknown-key = info\n\nunknown-key = error\n",
       "4: unknown-key is set again for the same volumes (first on line 2)\n"},
      {"long", "[*]\n# " + std::string(300, 'x') + "\nunknown-key = info\n",
       "2: is longer than 198 bytes\n"},
      {"just too long", "[*]\n# " + std::string(197, 'x') + "\n", "2: is longer than 198 bytes\n"},
      // Slashes doubled or at the end name the same directory.
      {"twice in other spellings",
       "[" + tree.path("srv") + "//typo/]\nunknown-key = info\n[" + tree.path("srv/typo") +
           "]\nunknown-key = error\n",
       "4: unknown-key is set again for the same volumes (first on line 2)\n"},
  };
  // A line of the longest length is read.
  const std::string longest = policy("[*]\n# " + std::string(196, 'x') + "\nunknown-key = info\n");
  // The line is 2 + 196 = 198 bytes without its line feed, exactly the limit, one less than in
  // "just too long".
  const program_result read = run_program({tool, "policy", "check", longest});
  EXPECT_EQ(read.exit_status, 0) << read.err;
  // So is a file of 64 KiB, and not one byte more.
  std::string largest = "[*]\n";
  while (largest.size() + 100 <= 64 * 1024) largest += "#" + std::string(98, 'x') + "\n";
  // Fills up to the exact size. The header has 4 bytes and 655 lines of 100 follow, which makes
  // 65504; 31 signs and a line feed add the last 32 and give 65536.
  largest += std::string(64 * 1024 - largest.size() - 1, '#') + "\n";
  const program_result large = run_program({tool, "policy", "check", policy(largest)});
  EXPECT_EQ(large.exit_status, 0) << large.err;
  const std::string larger = policy(largest + "\n");
  const program_result too_large = run_program({tool, "policy", "check", larger});
  EXPECT_EQ(too_large.exit_status, 2);
  // The size belongs to no line, so the message names the file without a line number.
  EXPECT_EQ(too_large.err,
            "volinfo: cannot read the policy " + larger + ": it is larger than 64 KiB\n");
  for (const broken_policy &c : cases) {
    const std::string file = policy(c.text);
    for (const char *command : {"check", "lint"}) {
      const program_result run =
          run_program({tool, command, "--policy=" + file, tree.path("srv/typo")});
      EXPECT_EQ(run.exit_status, 2) << c.name << " " << command;
      // Nothing on standard output: the policy is read before any result is printed, so a faulty
      // one cannot leave half a report.
      EXPECT_EQ(run.out, "") << c.name << " " << command;
      EXPECT_EQ(run.err, "volinfo: " + file + ":" + c.said) << c.name << " " << command;
    }
  }
  // A policy named must be there; the default one may be absent.
  const program_result missing = check({"--policy=" + tree.path("no-such-policy")});
  // Status 2 and not 1, so that a script can tell a run that did not happen from one that found
  // problems.
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.err, "volinfo: cannot read the policy " + tree.path("no-such-policy") +
                             ": No such file or directory\n");
  // An unknown level is refused on the command line as it is in a policy.
  EXPECT_EQ(check({"--severity=fatal"}).exit_status, 2);
}

TEST_F(SitePolicy, PolicyCheckTestsAFileAloneAndPolicyShowWhatItRulesForAVolume) {
  const std::string sound = policy("[*]\nreadable-by-others = warning\n[" + tree.path("srv/peers") +
                                   "]\ncarriage-return = ignore\n");
  const program_result checked = run_program({tool, "policy", "check", sound});
  EXPECT_EQ(checked.exit_status, 0) << checked.err;
  EXPECT_EQ(checked.out, sound + ": sound, 2 rules\n");
  EXPECT_EQ(checked.err, "");
  // With standard input closed, a section's directory may be descriptor 0.
  const program_result closed_input =
      run_program({"/bin/sh", "-c", "exec \"$0\" policy check \"$1\" <&-", tool, sound});
  EXPECT_EQ(closed_input.exit_status, 0) << closed_input.err;
  EXPECT_EQ(closed_input.out, checked.out);
  // The one lint and check read when none is named: here the suite's.
  const program_result site = run_program({tool, "policy", "check"});
  // No --policy and no file operand, so the path printed shows which policy the tool chose by
  // itself.
  EXPECT_EQ(site.exit_status, 0) << site.err;
  EXPECT_EQ(site.out, "/dev/null: sound, 0 rules\n");

  // Has a name of its own, as broken does below: policy() would overwrite sound, which the "policy
  // show" runs still need.
  const std::string misnamed =
      tree.write_file("misnamed", "[*]\nrepeated-key = info\n[/hmoe]\nbogus-code = x\n");
  const program_result left_out = run_program({tool, "policy", "check", misnamed});
  // Between sound (0) and faulty (2). The unknown code and level below [/hmoe] are not reported,
  // only the section is, and the 1 rule counted is repeated-key.
  EXPECT_EQ(left_out.exit_status, 1);
  EXPECT_EQ(left_out.out, misnamed + ": 1 rule, 1 section not applied\n");
  EXPECT_EQ(left_out.err, "volinfo: " + misnamed +
                              ":3: warning: the section [/hmoe] names no directory; it is not "
                              "applied\n");
  const std::string broken = tree.write_file("broken", "[*]\nrepeated-key = loud\n");
  const program_result error = run_program({tool, "policy", "check", broken});
  EXPECT_EQ(error.exit_status, 2);
  EXPECT_EQ(error.out, "");
  EXPECT_NE(error.err.find(broken + ":2: "), std::string::npos) << error.err;
  EXPECT_EQ(run_program({tool, "policy", "check", tree.path("absent")}).exit_status, 2);
  EXPECT_EQ(run_program({tool, "policy", "--policy=" + sound, "check", broken}).exit_status, 2);
  EXPECT_EQ(run_program({tool, "policy", "verify"}).exit_status, 2);

  const program_result shown = run_program({tool, "policy", "show", "--policy=" + sound, peers});
  EXPECT_EQ(shown.exit_status, 0) << shown.err;
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the volume's name.
  EXPECT_EQ(shown.out.rfind(peers + "\n", 0), 0u) << shown.out;
  // Each row gives the code, its level, the section that decided it and the file and line of the
  // rule, so a reader can trace a level to its source.
  EXPECT_NE(shown.out.find("\n  carriage-return        ignore   [" + tree.path("srv/peers") + "] " +
                           sound + ":4\n"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\n  readable-by-others     warning  [*] " + sound + ":2\n"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\n  rejected-codepage      error    its own\n"), std::string::npos)
      << shown.out;
  const program_result elsewhere =
      run_program({tool, "policy", "show", "--policy=" + sound, others});
  // The section for peers does not reach others, and [*] says nothing of this code, so the level
  // is its built-in one.
  EXPECT_NE(elsewhere.out.find("\n  carriage-return        warning  its own\n"), std::string::npos)
      << elsewhere.out;
  EXPECT_EQ(run_program({tool, "policy", "show", tree.path("nowhere")}).exit_status, 3);
}

}  // namespace
}  // namespace vinfo_test
