// The lint reads a settings file with the loader's own reader and parser;
// for every sample file, the record it sees built must be the loader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/settings/settings_lint.hpp"
#include "support/loaded_record.hpp"
#include "support/record_fields.hpp"
#include "support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

void expect_agreement(const std::string &volume) {
  load_outcome loaded;
  load(volume, loaded);
  ASSERT_EQ(loaded.result, 0) << volume;
  volinfo_tool::lint_report report;
  volinfo_tool::finding_list findings;
  ASSERT_TRUE(volinfo_tool::lint_settings_file(
      (std::string(loaded.vi.root_path) + std::string(settings_file)).c_str(), findings, report));
  EXPECT_EQ(fields_of(report.effective), fields_of(loaded.vi)) << volume;
}

TEST(LintAgreement, EveryFixtureAndTheExampleVolume) {
  const std::string source_dir = VOLINFO_SOURCE_DIR;
  expect_agreement(source_dir + "/examples/volume");
  int fixtures = 0;
  for (const auto &entry : fs::directory_iterator(source_dir + "/tests/fixtures")) {
    expect_agreement(entry.path().string());
    ++fixtures;
  }
  EXPECT_GE(fixtures, 5);
}

TEST(LintAgreement, LinesCutAtTheBufferEdge) {
  // Pieces of long lines, a colon falling on the edge, NUL bytes, a last
  // line without its line feed.
  using namespace std::string_literals;
  temp_tree tree;
  const std::string cases[] = {
      "MAC_CHARSET:" + std::string(4083, 'a') + "VOL_CHARSET:UTF8\n",
      std::string(4094, 'x') + ":CNIDBACKEND:dbd\n",
      std::string(4095, 'x') + "\nCNIDDBDPORT:12\n",
      "CNIDDBDHOST:a\0b\nVOLUME_OPTS:PRODOS \0CRLF \n"s,
      "VOLUME_OPTS:PRODOS CRLF",
  };
  // The case of NUL bytes holds both of them.
  EXPECT_EQ(std::count(cases[3].begin(), cases[3].end(), '\0'), 2);
  int n = 0;
  for (const std::string &settings : cases) {
    const std::string name = "v" + std::to_string(n++);
    tree.make_volume(name, settings);
    expect_agreement(tree.path(name));
  }
}

}  // namespace
}  // namespace vinfo_test
