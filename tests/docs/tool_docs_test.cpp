// The manual page against the tool: every option each command's help
// names, and every key, keyword, version and lint code of the tables.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/lint_codes.hpp"
#include "keyword_tables.hpp"
#include "settings_parser.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
const std::string source_dir = VOLINFO_SOURCE_DIR;

// The manual page's source, with its escaped hyphens made plain.
std::string manual_text() {
  std::ifstream in(source_dir + "/docs/volinfo.1");
  std::stringstream text;
  text << in.rdbuf();
  std::string manual = text.str();
  for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  return manual;
}

// Every command and every long option that --help names is in the manual.
TEST(ToolHelp, MatchesTheManualPage) {
  const std::string manual = manual_text();

  const std::string overview = run_program({tool, "--help"}).out;
  for (const char *command : {"show", "root", "lint", "check", "set", "unset"}) {
    EXPECT_NE(overview.find("  " + std::string(command) + " "), std::string::npos) << command;
    EXPECT_NE(manual.find(".B volinfo " + std::string(command)), std::string::npos) << command;
    const std::string help = run_program({tool, command, "--help"}).out;
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
      const std::size_t end = help.find_first_of(" =]|\n", at);
      const std::string option = help.substr(at, end - at);
      EXPECT_NE(manual.find(option), std::string::npos) << command << " " << option;
    }
  }
}

// The manual lists every key, keyword, version and lint code itself.
TEST(ToolHelp, TheManualListsEveryKeyKeywordAndCode) {
  const std::string manual = manual_text();
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword; ++row) {
    EXPECT_NE(manual.find(".B " + std::string(row->keyword) + "\n"), std::string::npos)
        << row->keyword;
  }
  for (const vinfo::flag_row *table : {vinfo::vol_opt_names, vinfo::vol_opt_casefold}) {
    for (const vinfo::flag_row *row = table; row->keyword; ++row) {
      EXPECT_NE(manual.find(".BR " + std::string(row->keyword) + " "), std::string::npos)
          << row->keyword;
    }
  }
  for (const vinfo::adouble_row &row : vinfo::adouble_versions) {
    const std::string keyword = row.keyword;
    EXPECT_TRUE(manual.find(".B " + keyword + "\n") != std::string::npos ||
                manual.find(".BR " + keyword + " ") != std::string::npos)
        << keyword;
  }
  for (const volinfo_tool::lint_code *row = volinfo_tool::lint_codes; row->code; ++row) {
    EXPECT_NE(manual.find(".B " + std::string(row->code) + "\n"), std::string::npos) << row->code;
  }
  for (const char *status : {".B 0\n", ".B 1\n", ".B 2\n"}) {
    EXPECT_NE(manual.find(status), std::string::npos) << status;
  }
}

// What set, unset and lint say of keys and ranges comes from the rows:
// every key with a range, every option list, every AppleDouble version.
TEST(ToolHelp, NamesKeysAndRangesAsTheRowsHaveThem) {
  const std::string set = run_program({tool, "set", "--help"}).out;
  const std::string unset = run_program({tool, "unset", "--help"}).out;
  const std::string lint = run_program({tool, "lint", "--help"}).out;
  std::string versions;
  for (const vinfo::adouble_row &row : vinfo::adouble_versions) {
    versions += (versions.empty() ? "" : ", ") + std::string(row.keyword);
  }
  versions.replace(versions.rfind(", "), 2, " or ");
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    const std::string key = row->keyword;
    if (row->range != nullptr) {
      const std::string rule = key + " outside " + std::to_string(row->range->least) + ".." +
                               std::to_string(row->range->most);
      EXPECT_NE(set.find(rule), std::string::npos) << rule << "\n" << set;
      EXPECT_NE(lint.find(rule), std::string::npos) << rule << "\n" << lint;
    }
    if (row->keywords != nullptr) {
      EXPECT_NE(set.find(key), std::string::npos) << key;
      EXPECT_NE(unset.find(key), std::string::npos) << key;
    }
    if (row->kind == vinfo::value_kind::adouble_version) {
      EXPECT_NE(set.find(key + " other than " + versions), std::string::npos) << set;
    }
  }
}

// Both manuals say which locks count, so that no one guards a settings
// file with flock(1) and believes the writers wait for it.
TEST(Manuals, SayThatAFlockIsNotALockTheWritersSee) {
  EXPECT_NE(contents(std::string(VOLINFO_SOURCE_DIR) + "/docs/volinfo.1").find(".BR flock (1)"),
            std::string::npos);
  EXPECT_NE(
      contents(std::string(VOLINFO_SOURCE_DIR) + "/docs/man3/libvolinfo.3").find(".Xr flock 1"),
      std::string::npos);
}

// The README's list for installing by hand is scripts/packages' list of
// what the build and the tests need, no more and no less.
TEST(Readme, TheListToInstallByHandIsTheBuildsAndTheTests) {
  std::string readme = contents(std::string(VOLINFO_SOURCE_DIR) + "/README.md");
  const std::string start = "By hand that is `apt-get install ";
  const std::size_t at = readme.find(start);
  ASSERT_NE(at, std::string::npos);
  std::istringstream listed(
      readme.substr(at + start.size(), readme.find('`', at + start.size()) - at - start.size()));
  std::set<std::string> by_hand, needed;
  for (std::string word; listed >> word;) by_hand.insert(word);
  std::istringstream packages(contents(std::string(VOLINFO_SOURCE_DIR) + "/scripts/packages"));
  for (std::string line; std::getline(packages, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, tag;
    words >> name;
    while (words >> tag) {
      if (tag == "build" || tag == "test") needed.insert(name);
    }
  }
  EXPECT_EQ(by_hand, needed);
}

}  // namespace
}  // namespace vinfo_test
