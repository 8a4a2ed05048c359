// The editor's pure functions, content in and content out: every line but
// the ones changed stays byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings/settings_edit.hpp"
#include "limits.hpp"

namespace vinfo_test {
namespace {

using volinfo_tool::applied_fix;

struct edit_case {
  const char *name;
  std::string before;
  std::string after;
};

TEST(SettingsEdit, SettingAKeyLeavesOneLineWhereTheFirstWas) {
  const edit_case cases[] = {
      {"appended", "A:1\n", "A:1\nCNIDBACKEND:dbd\n"},
      {"appended_after_a_last_line_without_its_end", "A:1", "A:1\nCNIDBACKEND:dbd\n"},
      {"replaced_in_place", "X:1\nCNIDBACKEND:old\nY:2\n", "X:1\nCNIDBACKEND:dbd\nY:2\n"},
      {"repeats_removed", "CNIDBACKEND:a\nX:1\nCNIDBACKEND:b\n", "CNIDBACKEND:dbd\nX:1\n"},
      {"other_case_is_another_key", "cnidbackend:a\n", "cnidbackend:a\nCNIDBACKEND:dbd\n"},
      {"crlf_lines_kept", "X:1\r\n", "X:1\r\nCNIDBACKEND:dbd\n"},
      {"empty_file", "", "CNIDBACKEND:dbd\n"},
  };
  for (const edit_case &c : cases) {
    EXPECT_EQ(volinfo_tool::with_key_set(c.before, "CNIDBACKEND", "dbd"), c.after) << c.name;
  }
}

TEST(SettingsEdit, RemovingAKeyRemovesItsLinesAlone) {
  const edit_case cases[] = {
      {"every_line_of_it", "CNIDBACKEND:a\nX:1\nCNIDBACKEND:b", "X:1\n"},
      {"none_there", "X:1\n# CNIDBACKEND:b\n", "X:1\n# CNIDBACKEND:b\n"},
      {"a_colon_in_the_value_is_no_key", "X:CNIDBACKEND:a\n", "X:CNIDBACKEND:a\n"},
  };
  for (const edit_case &c : cases) {
    EXPECT_EQ(volinfo_tool::with_key_removed(c.before, "CNIDBACKEND"), c.after) << c.name;
  }
}

TEST(SettingsEdit, KeywordsInEffectAreWhatTheLoaderTurnsOn) {
  std::vector<std::string> written_only;
  // The lines add up, as the loader adds their bits up.
  const auto keywords = volinfo_tool::keywords_in_effect(
      "VOLUME_OPTS:USEDOTS BOGUS  UNIXPRIV NODEV\nVOLUME_OPTS:READONLY USEDOTS CRLF\n",
      "VOLUME_OPTS", vinfo::vol_opt_names, written_only);
  // An empty keyword (two spaces) is passed over, not the end of the list.
  EXPECT_EQ(keywords, (std::vector<std::string>{"USEDOTS", "UNIXPRIV", "READONLY"}));
  // BOGUS is unknown; NODEV and CRLF lack the space that ends a keyword.
  EXPECT_EQ(written_only, (std::vector<std::string>{"BOGUS", "NODEV", "CRLF"}));
}

// The loader reads a line longer than its buffer in pieces, each parsed as
// a line of its own: a key that begins a later piece is in effect, and the
// editor must see it, remove it and replace it as the loader sees it.
TEST(SettingsEdit, KeysHiddenInALongLineAreEditedAsTheLoaderReadsThem) {
  // The first piece fills the loader's buffer; the second is a line of its own.
  const std::string first_piece =
      "CNID_DBPATH:" + std::string(vinfo::line_buffer_size - 1 - sizeof "CNID_DBPATH:" + 1, 'x');
  ASSERT_EQ(first_piece.size(), vinfo::line_buffer_size - 1);
  const std::string content = first_piece + "VOLUME_OPTS:READONLY \n";

  const auto keys = volinfo_tool::keys_written(content);
  EXPECT_EQ(keys, (std::vector<std::string>{"CNID_DBPATH", "VOLUME_OPTS"}));
  // Each key once, in the order written; a line without one adds none.
  EXPECT_EQ(volinfo_tool::keys_written("A:1\nno colon\nB:2\nA:3\n"),
            (std::vector<std::string>{"A", "B"}));
  std::vector<std::string> written_only;
  EXPECT_EQ(
      volinfo_tool::keywords_in_effect(content, "VOLUME_OPTS", vinfo::vol_opt_names, written_only),
      (std::vector<std::string>{"READONLY"}));
  // Either change leaves the first piece as the loader reads it.
  EXPECT_EQ(volinfo_tool::with_key_removed(content, "VOLUME_OPTS"), first_piece);
  EXPECT_EQ(volinfo_tool::with_key_set(content, "VOLUME_OPTS", "NODEV "),
            first_piece + "VOLUME_OPTS:NODEV \n");
  // Removing the first piece's key leaves the second piece where the
  // loader finds it, at the start of a read.
  EXPECT_EQ(volinfo_tool::with_key_removed(content, "CNID_DBPATH"), "VOLUME_OPTS:READONLY \n");

  // The fixes leave both pieces alone and count the long line once.
  std::vector<applied_fix> fixes;
  const std::string fixed = volinfo_tool::with_certain_fixes(
      content + "CNIDBACKEND:a\nCNIDBACKEND:b\n", [&fixes](const applied_fix &fix) {
        fixes.push_back(fix);
        return true;
      });
  EXPECT_EQ(fixed, content + "CNIDBACKEND:b\n");
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].line, 2u);
  EXPECT_EQ(fixes[0].what, "CNIDBACKEND line removed: line 3 sets it and wins");
}

TEST(SettingsEdit, TheCertainFixesChangeOnlyWhatTheySay) {
  const edit_case cases[] = {
      {"cr_lf", "MAC_CHARSET:MAC_ROMAN\r\nX:1\n", "MAC_CHARSET:MAC_ROMAN\nX:1\n"},
      {"missing_space", "VOLUME_OPTS:USEDOTS NODEV\n", "VOLUME_OPTS:USEDOTS NODEV \n"},
      {"keyword_case", "VOLUME_OPTS:usedots \n", "VOLUME_OPTS:USEDOTS \n"},
      {"key_case", "mac_charset:MAC_ROMAN\n", "MAC_CHARSET:MAC_ROMAN\n"},
      {"empty_keywords", "VOLUME_OPTS:  USEDOTS  \n", "VOLUME_OPTS:USEDOTS \n"},
      {"repeated_text_key", "CNIDBACKEND:a\nX:1\nCNIDBACKEND:b\n", "X:1\nCNIDBACKEND:b\n"},
      {"unknown_key_stays", "BOGUS:1\n", "BOGUS:1\n"},
      {"unknown_keyword_stays", "VOLUME_OPTS:BOGUS \n", "VOLUME_OPTS:BOGUS \n"},
      {"last_line_without_its_end", "VOLUME_OPTS:NODEV", "VOLUME_OPTS:NODEV "},
      {"last_keyword_in_other_letters", "VOLUME_OPTS:USEDOTS nodev\n",
       "VOLUME_OPTS:USEDOTS NODEV \n"},
      {"blank_line_before", "\nVOLUME_OPTS:USEDOTS NODEV\n", "\nVOLUME_OPTS:USEDOTS NODEV \n"},
      // A line longer than the loader's buffer is read in pieces: it stays
      // as it is, and the line after it is still fixed.
      {"line_beyond_the_buffer", "CNIDBACKEND:" + std::string(4090, 'x') + "\nVOLUME_OPTS:NODEV\n",
       "CNIDBACKEND:" + std::string(4090, 'x') + "\nVOLUME_OPTS:NODEV \n"},
      // Option lines add up: each stays, each fixed on its own.
      {"two_option_lines", "VOLUME_OPTS:USEDOTS \nVOLUME_OPTS:nodev \n",
       "VOLUME_OPTS:USEDOTS \nVOLUME_OPTS:NODEV \n"},
      // A later line that takes no effect does not make an earlier one
      // repeated.
      {"version_then_unknown_version", "ADOUBLE_VER:v2\nADOUBLE_VER:bogus\n",
       "ADOUBLE_VER:v2\nADOUBLE_VER:bogus\n"},
      {"final_carriage_return", "MAC_CHARSET:MAC_ROMAN\r", "MAC_CHARSET:MAC_ROMAN"},
      // The loader reads a line with a NUL byte only up to it, and a later
      // piece of a long line as a line of its own: both stay as they are.
      {"nul_byte_inside", std::string("mac_charset:x\0y\r\n", 18),
       std::string("mac_charset:x\0y\r\n", 18)},
      {"later_piece_of_a_long_line",
       "CNID_DBPATH:" + std::string(4083, 'x') + "VOLUME_OPTS:NODEV\n",
       "CNID_DBPATH:" + std::string(4083, 'x') + "VOLUME_OPTS:NODEV\n"},
      {"carriage_returns_with_and_without_a_line_feed",
       "MAC_CHARSET:MAC_ROMAN\r\nVOL_CHARSET:UTF8\r", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8"},
  };
  for (const edit_case &c : cases) {
    std::vector<applied_fix> fixes;
    const std::string fixed =
        volinfo_tool::with_certain_fixes(c.before, [&fixes](const applied_fix &fix) {
          fixes.push_back(fix);
          return true;
        });
    EXPECT_EQ(fixed, c.after) << c.name;
    EXPECT_EQ(fixes.empty(), c.before == c.after) << c.name;
  }
}

// A fix that is declined leaves its text as it was; the others are made.
TEST(SettingsEdit, ADeclinedFixLeavesItsTextAsItWas) {
  const std::string content =
      "VOLUME_OPTS:readonly  NODEV\r\n"
      "Mac_Charset:MAC_ROMAN\n"
      "CNIDBACKEND:a\n"
      "CNIDBACKEND:b\n";
  std::vector<std::string> declined;
  const std::string fixed = volinfo_tool::with_certain_fixes(content, [&](const applied_fix &fix) {
    if (!fix.field.empty()) declined.push_back(fix.what);
    return fix.field.empty();
  });
  EXPECT_EQ(fixed,
            "VOLUME_OPTS:readonly NODEV\r\n"
            "Mac_Charset:MAC_ROMAN\n"
            "CNIDBACKEND:b\n");
  EXPECT_EQ(declined, (std::vector<std::string>{"carriage return removed (CR LF made LF)",
                                                "VOLUME_OPTS keyword readonly written READONLY",
                                                "key Mac_Charset written MAC_CHARSET"}));
}

TEST(SettingsEdit, EachFixNamesItsLineAndTheFieldItChanges) {
  const std::string content =
      "\n"  // 1
      "CNIDBACKEND:" +
      std::string(4090, 'x') +        // 2, in two pieces
      "\nmac_charset:MAC_ROMAN\r\n"   // 3
      "VOLUME_OPTS:usedots  NODEV\n"  // 4
      "CNIDBACKEND:dbd\n"             // 5
      "ADOUBLE_VER:v2\n"              // 6
      "ADOUBLE_VER:v1\n";             // 7
  std::vector<applied_fix> fixes;
  volinfo_tool::with_certain_fixes(content, [&fixes](const applied_fix &fix) {
    fixes.push_back(fix);
    return true;
  });
  std::string said;
  for (const applied_fix &fix : fixes) {
    said += std::to_string(fix.line) + " " + fix.what + " [" + fix.field + "]\n";
  }
  EXPECT_EQ(said,
            "3 key mac_charset written MAC_CHARSET [mac_codepage]\n"
            "3 carriage return removed (CR LF made LF) [mac_codepage]\n"
            "4 VOLUME_OPTS keyword usedots written USEDOTS [volume_options]\n"
            "4 empty keyword removed from VOLUME_OPTS []\n"
            "4 space added after the last VOLUME_OPTS keyword NODEV [volume_options]\n"
            "6 ADOUBLE_VER line removed: line 7 sets it and wins []\n");
}

}  // namespace
}  // namespace vinfo_test
