// The tool's output for each fixture volume in tests/fixtures, compared
// with the expected output kept beside it.  VOLINFO_UPDATE_GOLDEN=1 rewrites
// the expected files from what the tool prints now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const std::string source_dir = VOLINFO_SOURCE_DIR;

struct golden_case {
  std::string fixture;
  std::string expected_file;  // its name in the fixture's folder
  std::vector<std::string> arguments;
};

std::vector<golden_case> golden_cases() {
  std::vector<std::string> fixtures;
  for (const auto &entry : fs::directory_iterator(source_dir + "/tests/fixtures")) {
    if (entry.is_directory()) fixtures.push_back(entry.path().filename().string());
  }
  std::sort(fixtures.begin(), fixtures.end());
  std::vector<golden_case> cases;
  for (const std::string &fixture : fixtures) {
    cases.push_back({fixture, "show.out", {"show"}});
    cases.push_back({fixture, "show.json", {"show", "--json"}});
    cases.push_back({fixture, "lint.out", {"lint"}});
    cases.push_back({fixture, "lint.json", {"lint", "--format=json"}});
    cases.push_back({fixture, "check.out", {"check"}});
    cases.push_back({fixture, "check.json", {"check", "--format=json"}});
  }
  return cases;
}

// Everything the run shows, with the place of the copy it ran on (COPIES)
// written as the checkout's, @SOURCE@/tests/fixtures, and the host, time
// and duration of a check written as placeholders.
std::string transcript(const program_result &run, const std::string &copies) {
  std::string text =
      run.out + "--- stderr\n" + run.err + "--- exit " + std::to_string(run.exit_status) + "\n";
  const std::string shown = "@SOURCE@/tests/fixtures";
  for (std::size_t at = 0; (at = text.find(copies, at)) != std::string::npos; at += shown.size()) {
    text.replace(at, copies.size(), shown);
  }
  static const std::regex host(R"re("host": "[^"]*")re");
  static const std::regex started(R"re("started": "[^"]*")re");
  static const std::regex duration(R"re("duration_seconds": [0-9.e+-]+)re");
  text = std::regex_replace(text, host, R"("host": "@HOST@")");
  text = std::regex_replace(text, started, R"("started": "@STARTED@")");
  return std::regex_replace(text, duration, R"("duration_seconds": 0)");
}

class Golden : public ::testing::TestWithParam<golden_case> {};

TEST_P(Golden, OutputMatchesTheExpectedFile) {
  const golden_case &c = GetParam();
  const std::string fixture_dir = source_dir + "/tests/fixtures/" + c.fixture;
  // The tool runs on a copy whose settings file is its owner's alone, as
  // a server's should be: a checkout's modes are its umask's.
  const temp_tree copies;
  fs::copy(fixture_dir, copies.path(c.fixture), fs::copy_options::recursive);
  fs::permissions(copies.path(c.fixture + "/.AppleDesktop/.volinfo"),
                  fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> argv{VOLINFO_TOOL_PATH};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  argv.push_back(copies.path(c.fixture));
  const program_result run = run_program(argv);
  const std::string actual = transcript(run, copies.root());
  if (c.expected_file.size() > 5 && c.expected_file.substr(c.expected_file.size() - 5) == ".json") {
    // Strict parsing: valid JSON, valid UTF-8, whatever bytes the file holds.
    EXPECT_TRUE(nlohmann::json::accept(run.out)) << run.out;
  }

  const std::string expected_path = fixture_dir + "/" + c.expected_file;
  const char *update = std::getenv("VOLINFO_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(expected_path, std::ios::binary) << actual;
  }
  std::ifstream in(expected_path, std::ios::binary);
  ASSERT_TRUE(in) << "no expected output " << expected_path
                  << " (VOLINFO_UPDATE_GOLDEN=1 writes it)";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << expected_path;
}

void PrintTo(const golden_case &c, std::ostream *out) {
  *out << c.fixture << "/" << c.expected_file;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<golden_case> &param) {
                           std::string name = param.param.fixture + "_" + param.param.expected_file;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace vinfo_test
