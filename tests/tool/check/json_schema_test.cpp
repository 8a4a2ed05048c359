// Every JSON output of the tool against its schema in docs/schemas/: the
// golden outputs of the fixtures, and the shapes the goldens lack (a failed
// PATH, a place not looked at, fixes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

// Checks the tool's JSON by handing it to a Python validator run as a child process. Documents
// come from golden files in the fixtures or from running the tool on volumes built in a temporary
// tree. Both go through one helper that turns the validator's exit status into a string the tests
// compare. Where the validator cannot run, a test skips instead of failing. The last test needs no
// JSON output: it compares the schema files with a freshly bundled copy.
const std::string source_dir = VOLINFO_SOURCE_DIR;
const std::string tool = VOLINFO_TOOL_PATH;
constexpr const char python[] = "/usr/bin/python3";

// What validating DOCUMENTS (JSON texts) against docs/schemas/SCHEMA gave,
// in one run of the validator: empty when all are valid, "skip" without
// the validator, else the errors.
std::string validation_of(const std::string &schema, const std::vector<std::string> &documents) {
  // Without this check a missing interpreter would look like a failed validation.
  if (access(python, X_OK) != 0) return "skip";
  temp_tree tree;
  std::vector<std::string> argv{python, source_dir + "/tests/support/validate_json.py",
                                source_dir + "/docs/schemas/" + schema};
  // The index keeps the file names apart: two documents become document0.json and document1.json,
  // so neither overwrites the other.
  for (std::size_t n = 0; n < documents.size(); ++n) {
    argv.push_back(tree.write_file("document" + std::to_string(n) + ".json", documents[n]));
  }
  const program_result run = run_program(argv);
  // Exit status 77 is the validator's way to say it could not validate, kept apart from a document
  // that failed.
  if (run.exit_status == 77) return "skip";
  return run.exit_status == 0 ? "" : run.err;
}

TEST(JsonSchema, EveryGoldenOutputIsValid) {
  // The command's name picks both files: "show" reads each fixture's show.json and validates it
  // against show.schema.json.
  for (const char *command : {"show", "lint", "check"}) {
    std::vector<std::string> outputs;
    for (const auto &fixture : fs::directory_iterator(source_dir + "/tests/fixtures")) {
      const std::string golden = contents(fixture.path() / (std::string(command) + ".json"));
      // Only the part before the stderr marker is JSON. Without a marker find gives npos, and
      // substr then keeps the whole text.
      outputs.push_back(golden.substr(0, golden.find("--- stderr\n")));
    }
    // Guards against a pass on nothing: with no fixtures found there would be no document to fail.
    ASSERT_GE(outputs.size(), 8u);
    const std::string said = validation_of(std::string(command) + ".schema.json", outputs);
    if (said == "skip") GTEST_SKIP() << "no python3-jsonschema to validate with";
    EXPECT_EQ(said, "") << command;
  }
}

TEST(JsonSchema, TheShapesTheGoldensLackAreValidToo) {
  temp_tree tree;
  const std::string volume =
      tree.make_volume("v", "MAC_CHARSET:MAC_ROMAN\r\nVOLUME_OPTS:usedots\n");
  tree.make_deep_dir("deep", 4200, ".AppleDesktop");
  // The runs share one volume and go in this order: each dry run comes before the run that really
  // writes, so it meets the volume not yet changed by that write.
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"show.schema.json", {tool, "show", "--json", volume, tree.path("missing")}},
      {"show.schema.json", {tool, "show", "--json", "--field=cnid_dbpath", volume}},
      {"show.schema.json", {tool, "show", "--json", "--show-origin", volume}},
      {"lint.schema.json", {tool, "lint", "--json", "--fix", "--dry-run", volume}},
      {"lint.schema.json", {tool, "lint", "--json", "--fix", volume}},
      {"change.schema.json", {tool, "set", "--json", "--dry-run", volume, "CNIDBACKEND", "x"}},
      {"change.schema.json", {tool, "set", "--json", volume, "CNIDBACKEND", "dbd"}},
      {"lint.schema.json", {tool, "lint", "--json", volume, tree.path("missing")}},
      {"check.schema.json", {tool, "check", "--json", tree.path("")}},
  };
  for (const auto &[schema, argv] : runs) {
    // The exit status is left unchecked, since some runs name a missing path on purpose; only
    // standard output has to fit the schema.
    const program_result run = run_program(argv);
    const std::string said = validation_of(schema, {run.out});
    if (said == "skip") GTEST_SKIP() << "no python3-jsonschema to validate with";
    EXPECT_EQ(said, "") << argv[1] << ":\n" << run.out;
  }
  // The validator is no yes-man.
  EXPECT_NE(validation_of("show.schema.json", {R"([{"path": "x", "ok": true, "record": {"bogus": 1},
                                                   "messages": []}])"}),
            "");
}

TEST(JsonSchema, ACheckGivesFourVerdictsASummaryThatAddsUpAndOneSchemaValidatesIt) {
  temp_tree tree;
  const std::string codepages = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";
  tree.make_volume("srv/healthy", codepages);
  tree.make_volume("srv/broken", codepages + "BOGUS:1\n");
  const std::string locked = tree.make_volume("srv/locked", codepages);
  tree.make_dir("srv/unreadable/.AppleDesktop/.volinfo");  // a directory, not a file
  // Held to the end of the test, so both the JSON run and the later text run find this volume
  // locked.
  const lock_holder holder(locked + ".AppleDesktop/.volinfo", F_WRLCK);
  const program_result run =
      run_program({tool, "check", "--format=json", "--wait=0.2", tree.path("srv")});
  EXPECT_EQ(run.exit_status, 3);  // the locked volume could not be looked at
  const auto check = nlohmann::json::parse(run.out);
  std::map<std::string, std::string> verdicts;
  // Keyed by root path, so the order in which the volumes are reported does not matter.
  for (const auto &volume : check.at("volumes")) {
    verdicts[volume.at("root_path")] = volume.at("verdict");
  }
  EXPECT_EQ(verdicts, (std::map<std::string, std::string>{
                          {tree.path("srv/broken") + "/", "problems"},
                          {tree.path("srv/healthy") + "/", "ok"},
                          {locked, "locked"},
                          {tree.path("srv/unreadable") + "/", "unloadable"}}));
  const auto &summary = check.at("summary");
  // The four verdicts below count 1 each, and 1 + 1 + 1 + 1 gives this total.
  EXPECT_EQ(summary.at("volumes"), 4);
  for (const char *verdict : {"ok", "problems", "locked", "unloadable"}) {
    EXPECT_EQ(summary.at(verdict), 1) << verdict;
  }
  EXPECT_EQ(summary.at("not_looked_at"), 0);  // a locked volume is counted once, as locked
  const program_result text = run_program({tool, "check", "--wait=0.2", tree.path("srv")});
  // The leading newline ties the match to the start of a line, so "14 volumes" would not pass for
  // "4 volumes".
  EXPECT_NE(text.out.find("\n4 volumes, 1 with problems, 1 unloadable, 1 locked\n"),
            std::string::npos)
      << text.out;

  // The one command an administrator runs, with the schema file alone.
  if (access(python, X_OK) != 0) GTEST_SKIP() << "no python3 to validate with";
  const std::string output = tree.write_file("check.json", run.out);
  const program_result validated = run_program(
      {python, "-m", "jsonschema", "-i", output, source_dir + "/docs/schemas/check.schema.json"});
  // A missing module also makes Python exit with an error, so its message is what tells a skip
  // from an invalid document.
  if (validated.err.find("No module named jsonschema") != std::string::npos) {
    GTEST_SKIP() << "no python3-jsonschema to validate with";
  }
  EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
}

TEST(JsonSchema, EachOutputsSchemaHoldsTheSharedDefinitionsAsTheyAreNow) {
  // scripts/bundle-schemas copies definitions.schema.json into each
  // output's schema: run again, it changes nothing.
  if (access(python, X_OK) != 0) GTEST_SKIP() << "no python3";
  temp_tree tree;
  // The script rewrites schemas in the directory it is given, so it gets a copy and the source
  // tree stays untouched.
  const std::string copy = tree.make_dir("schemas");
  for (const auto &entry : fs::directory_iterator(source_dir + "/docs/schemas")) {
    fs::copy_file(entry.path(), copy + "/" + entry.path().filename().string());
  }
  const program_result run = run_program({python, source_dir + "/scripts/bundle-schemas", copy});
  // Stops here if the script failed, as comparing files it may not have rewritten would prove
  // nothing.
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const auto &entry : fs::directory_iterator(source_dir + "/docs/schemas")) {
    EXPECT_EQ(contents(copy + "/" + entry.path().filename().string()), contents(entry.path()))
        << entry.path().filename() << ": run scripts/bundle-schemas";
  }
}

}  // namespace
}  // namespace vinfo_test
