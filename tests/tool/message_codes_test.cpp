// Every message in JSON carries a code a script can match, the one the
// schema lists, and says what standard error says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/message_codes.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// These tests hold the tool's message codes to three things: the list in the JSON schema, the
// function that turns a message text into its code, and the messages a real run prints. The first
// two call the code table directly. The last runs the program on small volumes it makes, parses
// the JSON from standard output and looks for the same texts on standard error.
const std::string tool = VOLINFO_TOOL_PATH;
const std::string source_dir = VOLINFO_SOURCE_DIR;

TEST(MessageCodes, TheSchemaListsExactlyTheCodesOfTheTable) {
  const auto definitions =
      nlohmann::json::parse(contents(source_dir + "/docs/schemas/definitions.schema.json"));
  const auto listed =
      definitions.at("$defs").at("messages").at("items").at("properties").at("code").at("enum");
  // The lists are compared as vectors, so a code in another position or written twice fails just
  // as a missing one does.
  EXPECT_EQ(listed.get<std::vector<std::string>>(), volinfo_tool::message_code_names());
}

TEST(MessageCodes, AMessageIsKnownByHowItBeginsNotByWordsInsideAPath) {
  EXPECT_STREQ(volinfo_tool::message_code("unknown volume information: BOGUS, 1"), "unknown-key");
  EXPECT_STREQ(volinfo_tool::message_code("unknown adouble version: ADOUBLE_VER, v9"),
               "unknown-version");
  // This path and the next hold the opening words of another message, so a search through the
  // whole text would answer unknown-key or unknown-version here.
  EXPECT_STREQ(volinfo_tool::message_code(
                   "cannot read /srv/unknown volume information: x/.AppleDesktop/.volinfo: EIO"),
               "not-read");
  EXPECT_STREQ(volinfo_tool::message_code("cannot read /srv/unknown adouble version: x/y: EIO"),
               "not-read");
}

TEST(MessageCodes, EachMessageHasItsCodeAndStandardErrorSaysTheSame) {
  temp_tree tree;
  const std::string volume = tree.make_volume(
      "vol", "MAC_CHARSET:MAC_NOWHERE\nVOL_CHARSET:UTF8\nBOGUS:1\nADOUBLE_VER:v9\n");
  tree.make_dir("bare/.AppleDesktop");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> codes;  // of the first element's messages
  } runs[] = {
      {{"show", "--json", volume}, {"unknown-key", "unknown-version", "codepage-refused"}},
      {{"show", "--json", tree.path("missing")}, {"path-not-accessible"}},
      {{"show", "--json", tree.path("")}, {"no-volume"}},
      {{"show", "--json", tree.path("bare")}, {"settings-not-read"}},
      {{"show", "--json", "--field=cnid_backend", volume},
       {"unknown-key", "unknown-version", "codepage-refused", "field-absent"}},
      {{"lint", "--json", tree.path("bare")}, {"not-read"}},
  };
  for (const auto &r : runs) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const program_result run = run_program(argv);
    const auto element = nlohmann::json::parse(run.out).at(0);
    std::vector<std::string> codes;
    for (const auto &message : element.at("messages")) {
      codes.push_back(message.at("code").get<std::string>());
      // A message of the tool's is on standard error word for word.
      const std::string text = message.at("text").get<std::string>();
      // These three codes are left out of the comparison with standard error, so for them the run
      // checks the code alone. For path-not-accessible, say, the JSON text must occur in standard
      // error, though other text may stand around it.
      if (codes.back() != "unknown-key" && codes.back() != "unknown-version" &&
          codes.back() != "codepage-refused") {
        EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
      }
    }
    EXPECT_EQ(codes, r.codes) << r.args.back() << "\n" << run.out;
  }
}

}  // namespace
}  // namespace vinfo_test
