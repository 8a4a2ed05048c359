// What set refuses to write is what the lint reports once it is written:
// every key of the module's rows, with values of its kind that the lint
// passes and values it reports, written by hand into one volume and set
// into another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyword_tables.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;

// Values of ROW's kind: some the loader reads as meant, some not.
std::vector<std::string> candidates(const vinfo::key_row &row) {
  switch (row.kind) {
    case vinfo::value_kind::text:
      return {"dbd",
              "a:b",
              "caf\xc3\xa9",
              "",
              " dbd",
              "dbd ",
              "a\tb",
              "dbd\r",
              "a\x01"
              "b",
              std::string(5000, 'x')};
    case vinfo::value_kind::codepage:
      return {"UTF8", "MAC_ROMAN", "NO-SUCH-CHARSET", " UTF8", "UTF8\r", ""};
    case vinfo::value_kind::adouble_version: return {"v1", "V2", "osx", "v9", " v1", ""};
    case vinfo::value_kind::port:
      return {"4700", "1",  "65535",       "+47", "0",      "65536",
              "47x",  "-1", "99999999999", "",    "4700\r", "\t4700"};
    case vinfo::value_kind::option_list: break;
  }
  // Option lists as set writes them: each keyword once, each with its space.
  std::vector<std::string> lists;
  std::string all;
  for (const vinfo::flag_row *flag = row.keywords; flag->keyword != nullptr; ++flag) {
    lists.push_back(std::string(flag->keyword) + " ");
    all += std::string(flag->keyword) + " ";
  }
  const std::string first = row.keywords[0].keyword;
  const std::string second = row.keywords[1].keyword;
  lists.insert(lists.end(),
               {all, "", "BOGUS ", first + "," + second + " ", first + "\t" + second + " ",
                std::string(first).replace(1, 1, 1, static_cast<char>(first[1] | 0x20)) + " "});
  for (const vinfo::keyword_conflict *pair = row.conflicts; pair && pair->reason; ++pair) {
    std::string both;
    for (const vinfo::flag_row *flag = row.keywords; flag->keyword != nullptr; ++flag) {
      if (flag->bit == pair->first || flag->bit == pair->second)
        both += std::string(flag->keyword) + " ";
    }
    lists.push_back(both);
  }
  return lists;
}

// The other lines of a sound file: the codepages, but for KEY's own line.
std::string other_lines(const std::string &key) {
  std::string lines;
  for (const char *line : {"MAC_CHARSET:MAC_ROMAN\n", "VOL_CHARSET:UTF8\n"}) {
    if (std::string(line).rfind(key + ":", 0) != 0) lines += line;
  }
  return lines;
}

TEST(SetLintAgreement, SetRefusesWhatTheLintReportsForEveryKeyAndKind) {
  struct attempt {
    std::string key;
    std::string value;
  };
  std::vector<attempt> attempts;
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    for (const std::string &value : candidates(*row)) attempts.push_back({row->keyword, value});
  }
  // Keys the loader does not know, one of them a known key in other letters.
  for (const char *key : {"NO_SUCH_KEY", "cnidbackend", ""}) attempts.push_back({key, "dbd"});

  temp_tree tree;
  int n = 0;
  unsigned accepted = 0;
  unsigned refused = 0;
  for (const attempt &a : attempts) {
    const std::string label = a.key + " \"" + a.value.substr(0, 40) + "\"";
    const std::string written = tree.make_volume("written" + std::to_string(n),
                                                 other_lines(a.key) + a.key + ":" + a.value + "\n");
    const std::string set = tree.make_volume("set" + std::to_string(n), other_lines(a.key));
    ++n;
    const program_result lint = run_program({tool, "lint", written});
    ASSERT_TRUE(lint.exit_status == 0 || lint.exit_status == 1) << label << ": " << lint.err;
    const program_result change = run_program({tool, "set", "--", set, a.key, a.value});
    if (lint.exit_status == 0) {
      ++accepted;
      EXPECT_EQ(change.exit_status, 0) << label << ": " << change.err;
      EXPECT_EQ(contents(set + "/.AppleDesktop/.volinfo"),
                contents(written + "/.AppleDesktop/.volinfo"))
          << label;
    } else {
      ++refused;
      EXPECT_EQ(change.exit_status, 2) << label << ": the lint reports\n" << lint.out;
      EXPECT_EQ(contents(set + "/.AppleDesktop/.volinfo"), other_lines(a.key)) << label;
      // Each refusal names the finding that the lint names.
      const std::size_t code = lint.out.find('[');
      ASSERT_NE(code, std::string::npos) << lint.out;
      const std::string name = lint.out.substr(code + 1, lint.out.find(']', code) - code - 1);
      EXPECT_NE(change.err.find("(" + name + ")"), std::string::npos)
          << label << ": " << change.err;
    }
  }
  // The table of values holds both kinds for every key kind.
  EXPECT_GT(accepted, 20u);
  EXPECT_GT(refused, 40u);
}

TEST(SetLintAgreement, AddedKeywordsThatContradictThoseInEffectAreRefused) {
  temp_tree tree;
  const std::string volume = tree.make_volume(
      "share", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nVOLCASEFOLD:MTOULOWER \n");
  const program_result added =
      run_program({tool, "set", "--add", volume, "VOLCASEFOLD", "MTOUUPPER"});
  EXPECT_EQ(added.exit_status, 2) << added.err;
  EXPECT_NE(added.err.find("(casefold-conflict)"), std::string::npos) << added.err;
  EXPECT_EQ(contents(volume + "/.AppleDesktop/.volinfo"),
            "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nVOLCASEFOLD:MTOULOWER \n");
  EXPECT_EQ(run_program({tool, "set", "--add", volume, "VOLCASEFOLD", "UTOMUPPER"}).exit_status, 0);
}

}  // namespace
}  // namespace vinfo_test
