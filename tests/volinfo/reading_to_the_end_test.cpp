// A load reads its settings file until a read returns nothing, so that lines
// added meanwhile by a writer who does not lock are read, and gives up a
// file that grows past the bound while it is read.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/loaded_record.hpp"
#include "support/log_capture.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

void append_to(const std::string &file, const std::string &text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// The first line is reported, and while the load reports it, TEXT is
// added to the end of the file, past what the load has read so far.
std::vector<std::string> load_while_appending(const temp_tree &tree, const std::string &text,
                                              load_outcome &outcome) {
  const std::string file = tree.path("share/.AppleDesktop/.volinfo");
  bool appended = false;
  const log_capture capture([&](const std::string &) {
    if (!appended) append_to(file, text);
    appended = true;
  });
  load(tree.path("share"), outcome);
  return capture.messages();
}

TEST(ReadingToTheEnd, LinesAddedWhileTheLoadReadsAreRead) {
  temp_tree tree;
  tree.make_volume("share", "NO_SUCH_KEY:x\n");
  load_outcome outcome;
  const auto messages = load_while_appending(tree, "CNIDBACKEND:added\n", outcome);
  EXPECT_EQ(outcome.result, 0);
  ASSERT_NE(outcome.vi.cnid_backend, nullptr);
  EXPECT_STREQ(outcome.vi.cnid_backend, "added");
  EXPECT_EQ(messages, std::vector<std::string>{"unknown volume information: NO_SUCH_KEY, x"});
}

TEST(ReadingToTheEnd, AFileThatGrowsPastTheBoundWhileReadFailsTheLoad) {
  temp_tree tree;
  tree.make_volume("share", "NO_SUCH_KEY:x\n");
  load_outcome outcome;
  const auto messages =
      load_while_appending(tree, std::string(1 << 20, '\n') + "CNIDBACKEND:late\n", outcome);
  EXPECT_EQ(outcome.result, -1);
  const std::vector<std::string> expected = {
      "unknown volume information: NO_SUCH_KEY, x",
      "error reading volinfo (" + tree.path("share/.AppleDesktop/.volinfo") + "): File too large"};
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(outcome.messages, "") << "nothing goes to standard error while a hook is set";
}

}  // namespace
}  // namespace vinfo_test
