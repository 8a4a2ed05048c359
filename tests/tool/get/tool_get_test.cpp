// volinfo get against real volumes: each key's value in effect in the words
// set takes, nothing and 1 for a key no line sets, 2 for a key the loader
// does not know, 3 for no volume.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;

TEST(ToolGet, PrintsEachKeysValueInEffectInTheWordsSetTakes) {
  temp_tree tree;
  const std::string volume = tree.make_volume(
      "vol",
      "MAC_CHARSET:MAC_ROMAN\nVOLUME_OPTS:NODEV USEDOTS \nVOLUME_OPTS:UNIXPRIV BOGUS \n"
      "CNIDDBDHOST:first\nCNIDDBDHOST:second\nADOUBLE_VER:osx\nCNIDDBDPORT:4700\n"
      "CNIDBACKEND:db\x1b[2J\nVOLCASEFOLD:MTOULOWER \n");
  tree.make_dir("vol/docs");
  const struct {
    std::string key;
    int status;
    std::string out;
  } cases[] = {
      {"MAC_CHARSET", 0, "MAC_ROMAN\n"},
      {"VOLUME_OPTS", 0, "USEDOTS UNIXPRIV NODEV\n"},  // the lines add up, unknown words left out
      {"CNIDDBDHOST", 0, "second\n"},                  // the line that wins
      {"ADOUBLE_VER", 0, "osx\n"},
      {"CNIDDBDPORT", 0, "4700\n"},
      {"CNIDBACKEND", 0, "db\\x1b[2J\n"},  // escaped
      {"VOLCASEFOLD", 0, "MTOULOWER\n"},
      {"VOL_CHARSET", 1, ""},  // no line sets it
      {"CNID_DBPATH", 1, ""},
  };
  for (const auto &c : cases) {
    const program_result run = run_program({tool, "get", volume + "docs", c.key});
    EXPECT_EQ(run.exit_status, c.status) << c.key << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.key;
    EXPECT_EQ(run.err, "") << c.key;
  }
  EXPECT_EQ(run_program({tool, "get", "--null", volume, "CNIDBACKEND"}).out,
            std::string("db\x1b[2J") + '\0');
  // What get prints, set takes: the same keywords are the same setting.
  const std::string one_line = tree.make_volume("one", "VOLUME_OPTS:NODEV USEDOTS UNIXPRIV \n");
  const program_result got = run_program({tool, "get", one_line, "VOLUME_OPTS"});
  ASSERT_EQ(got.out, "USEDOTS UNIXPRIV NODEV\n");
  const program_result again =
      run_program({tool, "set", one_line, "VOLUME_OPTS", "USEDOTS", "UNIXPRIV", "NODEV"});
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(again.err, one_line + ".AppleDesktop/.volinfo: unchanged\n");
}

TEST(ToolGet, RefusesAnUnknownKeyAndSaysWhenNoVolumeIsFound) {
  temp_tree tree;
  const std::string volume = tree.make_volume("vol", "MAC_CHARSET:MAC_ROMAN\n");
  const program_result typo = run_program({tool, "get", volume, "CNIDDBDPROT"});
  EXPECT_EQ(typo.exit_status, 2);
  EXPECT_EQ(typo.err,
            "volinfo: CNIDDBDPROT is no key the loader knows; did you mean CNIDDBDPORT?\n");
  EXPECT_EQ(run_program({tool, "get", volume}).exit_status, 2);
  EXPECT_EQ(run_program({tool, "get", tree.path("nowhere"), "MAC_CHARSET"}).exit_status, 3);
  const std::string bare = tree.make_dir("bare/.AppleDesktop");
  // No settings file sets no key.
  const program_result bare_get = run_program({tool, "get", tree.path("bare"), "MAC_CHARSET"});
  EXPECT_EQ(bare_get.exit_status, 1);
  EXPECT_EQ(bare_get.out + bare_get.err, "");
  tree.make_dir("bare/.AppleDesktop/.volinfo");
  const program_result unreadable = run_program({tool, "get", tree.path("bare"), "MAC_CHARSET"});
  EXPECT_EQ(unreadable.exit_status, 3);
  EXPECT_NE(unreadable.err.find("volinfo: cannot read the settings of the volume at " +
                                tree.path("bare") + "/"),
            std::string::npos)
      << unreadable.err;
}

}  // namespace
}  // namespace vinfo_test
