// One exit-status table for every command: 0 all well, 1 looked and found
// problems (with --dry-run: it would change), 2 a usage error or a refused
// change, 3 could not look or could not do it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
const std::string clean = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\n";

TEST(ExitStatus, EveryCommandSaysAllWellProblemsMisuseOrCouldNotLook) {
  temp_tree tree;
  const std::string good = tree.make_volume("good/v", clean);
  const std::string bad = tree.make_volume("bad/v", "MAC_CHARSET:MAC_NOWHERE\nBOGUS:1\n");
  const std::string fixable = tree.make_volume("fixable/v", clean + "VOLUME_OPTS:USEDOTS\n");
  const std::string missing = tree.path("missing");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"show", good}, 0},
      {{"show", bad}, 1},  // the registry refuses the codepage
      {{"show", "--field=cnid_dbpath", good}, 1},
      {{"show", missing}, 3},
      {{"show"}, 2},
      {{"root", good}, 0},
      {{"root", missing}, 3},
      {{"root", "--bogus", good}, 2},
      {{"lint", good}, 0},
      {{"lint", bad}, 1},
      {{"lint", missing}, 3},
      {{"lint", "--ignore=no-such-code", good}, 2},
      // A missing space is a fix that changes the record: --fix only offers it.
      {{"lint", "--fix", fixable}, 1},
      {{"lint", "--fix", "--unsafe-fixes", "--dry-run", fixable}, 1},  // it would change
      {{"lint", "--fix", "--unsafe-fixes", fixable}, 0},
      {{"lint", "--fix", "--unsafe-fixes", "--dry-run", fixable}, 0},  // nothing left to change
      {{"lint", "--fix", missing}, 3},
      {{"check", tree.path("good")}, 0},
      {{"check", tree.path("bad")}, 1},
      {{"check", missing}, 3},
      {{"check", "--format=yaml", tree.path("good")}, 2},
      {{"set", "--dry-run", good, "CNIDDBDHOST", "localhost"}, 1},  // it would change
      {{"set", good, "CNIDDBDHOST", "localhost"}, 0},
      {{"set", good, "CNIDDBDHOST", "localhost"}, 0},  // already so, and said
      {{"set", "--dry-run", good, "CNIDDBDHOST", "localhost"}, 0},
      {{"set", good, "CNIDDBDPORT", "70000"}, 2},
      {{"set", missing, "CNIDDBDHOST", "localhost"}, 3},
      {{"unset", "--dry-run", good, "CNIDDBDHOST"}, 1},
      {{"unset", good, "CNIDDBDHOST"}, 0},
      {{"unset", good, "CNIDDBDHOST"}, 0},  // already absent: unchanged
      {{"unset", good, "CNIDDBDHST"}, 2},   // a typo is refused
      {{"unset", missing, "CNIDDBDHOST"}, 3},
      {{"unset", good}, 2},
      {{"get", good, "MAC_CHARSET"}, 0},
      {{"get", good, "CNIDDBDHOST"}, 1},  // no line sets it
      {{"get", good, "CNIDDBDHST"}, 2},
      {{"get", missing, "MAC_CHARSET"}, 3},
      {{"policy", "check", "/dev/null"}, 0},
      {{"policy", "check", missing}, 2},
      {{"policy", "show", good}, 0},
      {{"policy", "show", missing}, 3},
      {{"frobnicate"}, 2},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const program_result run = run_program(argv);
    std::string shown;
    for (const std::string &arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.exit_status, c.status) << shown << "\n" << run.err;
  }
}

}  // namespace
}  // namespace vinfo_test
