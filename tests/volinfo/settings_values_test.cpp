// What each line of a real settings file does to the record.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <string>

#include "settings_parser.hpp"
#include "support/loaded_record.hpp"
#include "support/log_capture.hpp"
#include "support/record_fields.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// One settings file and all that it may change. The test gives expect a cleared record to edit and
// then compares every field in it, so a field that expect leaves alone must have stayed cleared.
struct settings_case {
  const char *name;
  std::string settings;
  void (*expect)(record_fields &);  // changes from the cleared record
  // The whole log text, with nothing between one message and the next. An empty string demands
  // that nothing was logged.
  std::string messages;
};

// Two cases rest on arithmetic. In every_volume_option, fourteen keywords give 0x7ffe0, which is
// fourteen set bits, 5 to 18. In long_value_is_cut_and_its_rest_skipped the line has 12 + 5000 + 1
// = 5013 bytes: the first piece of 4095 holds the 12 of "MAC_CHARSET:" and 4083 of the value, and
// the other 918 bytes arrive as a line without a colon, which is passed over silently.
const settings_case cases[] = {
    {"only_mac_codepage", "MAC_CHARSET:MAC_ROMAN\n",
     [](record_fields &f) { f.mac_codepage = "MAC_ROMAN"; }, ""},
    {"every_key",
     "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nADOUBLE_VER:v2\nCNIDBACKEND:dbd\n"
     "CNIDDBDHOST:localhost\nCNIDDBDPORT:4700\nCNID_DBPATH:/var/db\n"
     "VOLUME_OPTS:PRODOS NODEV \nVOLCASEFOLD:UTOMLOWER \n",
     [](record_fields &f) {
       f.mac_codepage = "MAC_ROMAN";
       f.volume_codepage = "UTF8";
       // An ADOUBLE_VER line sets two fields that must agree: ad_path goes with v1 and v2,
       // ad_path_osx with osx.
       f.adouble_version = ADOUBLE_V2;
       f.adouble_path = ad_path;
       f.cnid_backend = "dbd";
       f.cnid_dbd_host = "localhost";
       f.cnid_dbd_port = 4700;
       f.cnid_dbpath = "/var/db";
       f.volume_options = VOL_OPT_PRODOS | VOL_OPT_NODEV;
       f.casefold = VOL_CASEFOLD_UTOMLOWER;
     },
     ""},
    {"empty_file", "", [](record_fields &) {}, ""},

    // Option lists: a keyword counts only when a space follows it.
    {"last_option_without_space", "VOLUME_OPTS:PRODOS CRLF\n",
     [](record_fields &f) { f.volume_options = VOL_OPT_PRODOS; }, ""},
    {"last_option_with_space", "VOLUME_OPTS:PRODOS CRLF \n",
     [](record_fields &f) { f.volume_options = VOL_OPT_PRODOS | VOL_OPT_CRLF; }, ""},
    {"option_lines_add_up", "VOLUME_OPTS:READONLY \nVOLUME_OPTS:NOHEX \n",
     [](record_fields &f) { f.volume_options = VOL_OPT_READONLY | VOL_OPT_NOHEX; }, ""},
    {"unknown_and_empty_option_keywords", "VOLUME_OPTS:BOGUS  prodos DROPBOX \n",
     [](record_fields &f) { f.volume_options = VOL_OPT_DROPBOX; }, ""},
    {"every_volume_option",
     "VOLUME_OPTS:PRODOS CRLF NOADOUBLE READONLY MSWINDOWS NOHEX USEDOTS LIMITSIZE "
     "MAPASCII DROPBOX NOFILEID NOSTAT UNIXPRIV NODEV \n",
     [](record_fields &f) { f.volume_options = 0x7ffe0; }, ""},
    {"casefold_upper_case_keyword", "VOLCASEFOLD:UTOMUPPER \n",
     [](record_fields &f) { f.casefold = VOL_CASEFOLD_UTOMUPPER; }, ""},
    {"casefold_lower_case_keyword", "VOLCASEFOLD:utomupper \n", [](record_fields &) {}, ""},
    {"casefold_both_mac_to_unix_bits", "VOLCASEFOLD:MTOULOWER MTOUUPPER \n",
     [](record_fields &f) { f.casefold = VOL_CASEFOLD_MTOULOWER | VOL_CASEFOLD_MTOUUPPER; }, ""},

    // The AppleDouble version, matched in any case.
    {"version_v1", "ADOUBLE_VER:v1\n",
     [](record_fields &f) {
       f.adouble_version = ADOUBLE_V1;
       f.adouble_path = ad_path;
     },
     ""},
    {"version_v2_in_capitals", "ADOUBLE_VER:V2\n",
     [](record_fields &f) {
       f.adouble_version = ADOUBLE_V2;
       f.adouble_path = ad_path;
     },
     ""},
    {"version_osx", "ADOUBLE_VER:OsX\n",
     [](record_fields &f) {
       f.adouble_version = ADOUBLE_OSX;
       f.adouble_path = ad_path_osx;
     },
     ""},
    {"unknown_version_keeps_the_earlier_one", "ADOUBLE_VER:osx\nADOUBLE_VER:v3\n",
     [](record_fields &f) {
       // The v3 line is reported but touches neither field, so both still hold what the first line
       // set.
       f.adouble_version = ADOUBLE_OSX;
       f.adouble_path = ad_path_osx;
     },
     "unknown adouble version: ADOUBLE_VER, v3"},
    {"empty_version", "ADOUBLE_VER:\n", [](record_fields &) {},
     "unknown adouble version: ADOUBLE_VER, "},

    // Line syntax.
    {"carriage_return_stays_in_the_value", "ADOUBLE_VER:v2\r\nMAC_CHARSET:MAC_ROMAN\r\n",
     [](record_fields &f) { f.mac_codepage = "MAC_ROMAN\r"; },
     "unknown adouble version: ADOUBLE_VER, v2\\r"},
    {"colon_at_end_of_file", "MAC_CHARSET:", [](record_fields &) {}, ""},
    {"empty_value_before_line_feed", "MAC_CHARSET:\n",
     [](record_fields &f) { f.mac_codepage = ""; }, ""},
    {"key_in_lower_case", "mac_charset:MAC_ROMAN\n", [](record_fields &) {},
     "unknown volume information: mac_charset, MAC_ROMAN"},
    {"space_before_key", " MAC_CHARSET:MAC_ROMAN\n", [](record_fields &) {},
     "unknown volume information:  MAC_CHARSET, MAC_ROMAN"},
    {"further_colons_belong_to_the_value", "MAC_CHARSET:a:b\n",
     [](record_fields &f) { f.mac_codepage = "a:b"; }, ""},
    {"spaces_around_the_value_stay", "CNIDBACKEND: dbd \n",
     [](record_fields &f) { f.cnid_backend = " dbd "; }, ""},
    {"lines_without_colon_are_skipped_silently", "\n# a comment\nCNIDBACKEND:dbd\n\n",
     [](record_fields &f) { f.cnid_backend = "dbd"; }, ""},
    {"later_text_wins", "CNIDDBDHOST:first\nCNIDDBDHOST:second\n",
     [](record_fields &f) { f.cnid_dbd_host = "second"; }, ""},
    {"messages_follow_one_another", "A:1\nCNIDBACKEND:dbd\nB:2",
     [](record_fields &f) { f.cnid_backend = "dbd"; },
     "unknown volume information: A, 1unknown volume information: B, 2"},

    // Ports, converted as strtol does and clamped to 32 bits, never reported.
    {"port_with_space_and_letter", "CNIDDBDPORT: 12a\n",
     [](record_fields &f) { f.cnid_dbd_port = 12; }, ""},
    {"port_without_digits", "CNIDDBDPORT:abc\n", [](record_fields &) {}, ""},
    {"negative_port", "CNIDDBDPORT:-5\n", [](record_fields &f) { f.cnid_dbd_port = -5; }, ""},
    {"port_above_range", "CNIDDBDPORT:99999999999\n",
     [](record_fields &f) { f.cnid_dbd_port = INT32_MAX; }, ""},
    {"port_below_range", "CNIDDBDPORT:-99999999999\n",
     [](record_fields &f) { f.cnid_dbd_port = INT32_MIN; }, ""},

    // A line longer than the line buffer arrives in pieces of 4095 bytes.
    {"long_value_is_cut_and_its_rest_skipped", "MAC_CHARSET:" + std::string(5000, 'x') + "\n",
     [](record_fields &f) { f.mac_codepage = std::string(4095 - 12, 'x'); }, ""},
    {"second_piece_of_a_long_line_is_a_line", std::string(4095, '-') + "VOL_CHARSET:UTF8\n",
     [](record_fields &f) { f.volume_codepage = "UTF8"; }, ""},
};

// GoogleTest finds this overload through the parameter's namespace. Without it, a failing case
// would be shown as the raw bytes of the struct, pointers included.
void PrintTo(const settings_case &c, std::ostream *out) {
  *out << c.name;
}

class SettingsValues : public ::testing::TestWithParam<settings_case> {};

TEST_P(SettingsValues, FillTheRecord) {
  const settings_case &c = GetParam();
  temp_tree tree;
  const std::string root = tree.make_volume("share", c.settings);
  load_outcome outcome;
  load(tree.path("share"), outcome);

  EXPECT_EQ(outcome.result, 0);
  // This has to stop the test: the next line compares the text with a std::string, which must not
  // be done with a null pointer.
  ASSERT_NE(outcome.vi.root_path, nullptr);
  EXPECT_EQ(outcome.vi.root_path, root);
  record_fields expected;
  c.expect(expected);
  EXPECT_EQ(fields_of(outcome.vi), expected);
  EXPECT_EQ(outcome.messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Lines, SettingsValues, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<settings_case> &param) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants each name once, so this binds the name of every new entry in
                           // cases.
                           return std::string(param.param.name);
                         });

TEST(SettingsFile, IsReadFromTheRootFoundForAFileDeepInside) {
  temp_tree tree;
  const std::string root = tree.make_volume("srv/share", "CNIDBACKEND:dbd\n");
  tree.write_file("srv/share/docs/a.txt", "");
  // A second settings file, one level above the volume. The search goes up from a.txt through docs
  // and must stop at share, the nearest directory with settings; if it went on to srv, the backend
  // would read "outer".
  tree.write_file("srv/.AppleDesktop/.volinfo", "CNIDBACKEND:outer\n");
  load_outcome outcome;
  load(tree.path("srv/share/docs/a.txt"), outcome);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.vi.root_path, root);
  EXPECT_STREQ(outcome.vi.cnid_backend, "dbd");
}

TEST(FreeTexts, EveryTextBecomesNullTheRestStaysAndASecondCallIsHarmless) {
  temp_tree tree;
  tree.make_volume(
      "share",
      "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nCNIDBACKEND:dbd\nCNID_DBPATH:/db\n"
      "CNIDDBDHOST:localhost\nCNIDDBDPORT:4700\nADOUBLE_VER:v2\nVOLUME_OPTS:USEDOTS \n");
  volinfo vi;
  ASSERT_EQ(loadvolinfo(tree.path("share").c_str(), &vi), 0);
  // A value other than zero, so that a call that cleared the whole record instead of just its
  // texts would be noticed.
  vi.reserved = 7;
  // The copy takes the pointers, not the texts behind them. After the call below they point to
  // freed memory, so they are set to null before anything reads the copy.
  volinfo kept = vi;
  volinfo_free_texts(&vi);
  kept.root_path = kept.cnid_backend = kept.cnid_dbpath = kept.volume_codepage = kept.mac_codepage =
      kept.cnid_dbd_host = nullptr;
  // Comparing the whole record covers both halves of the promise at once: the six texts are null,
  // and the port, the options, the version and the mark in reserved are as they were.
  EXPECT_EQ(std::memcmp(&vi, &kept, sizeof vi), 0) << "a text stayed, or another field changed";
  volinfo_free_texts(&vi);  // a double free shows under the sanitizers and valgrind
  EXPECT_EQ(std::memcmp(&vi, &kept, sizeof vi), 0);
  // A null record must be accepted too. There is nothing to compare afterwards; the call only has
  // to return.
  volinfo_free_texts(nullptr);
}

TEST(ParseLine, SaysWhatBecameOfTheLine) {
  // 1: no colon; 0: stored, or skipped for its empty value; -1: reported.
  const struct {
    const char *line;
    int result;
  } lines[] = {
      {"NO COLON HERE\n", 1},
      {"CNIDBACKEND:\n", 0},
      {"CNIDBACKEND:dbd\n", 0},
      {"BOGUS:1\n", -1},
  };
  const log_capture quiet;
  for (const auto &c : lines) {
    // No loader has prepared this record, so it must start zeroed: volinfo_free_texts below would
    // otherwise be given indeterminate pointers for the texts that the line did not set.
    volinfo vi{};
    // parseline is handed a pointer to writable characters, which a string literal cannot provide,
    // hence a fresh copy for each line.
    std::string line = c.line;
    EXPECT_EQ(vinfo::parseline(line.data(), &vi), c.result) << c.line;
    // The record owns the text that a line such as "CNIDBACKEND:dbd" stored, so it is released
    // before the next round starts with a new record.
    volinfo_free_texts(&vi);
  }
}

}  // namespace
}  // namespace vinfo_test
