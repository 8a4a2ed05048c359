// The one escaping of everything shown, byte for byte at its borders: what
// acts on a terminal or on the order of text is escaped, whatever is one
// past it stays, and malformed UTF-8 cannot smuggle a C1 control through.
#include <gtest/gtest.h>

#include <string>

#include "visible_text.hpp"

namespace vinfo_test {
namespace {

struct escaping_border {
  const char *name;
  std::string text;
  std::string shown;
};

const escaping_border borders[] = {
    {"c0_and_space", std::string("\x1f\x20\x7f\x7e", 4), "\\x1f \\x7f~"},
    {"named_c0", "\n\r\t\\", "\\n\\r\\t\\\\"},
    {"nul_inside", std::string("a\0b", 3), "a\\x00b"},
    // U+0080..U+009F are C1 controls; U+00A0 is a plain character.
    {"c1_first_and_last", "\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
    {"after_c1", "\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
    // The bidirectional controls, and the characters beside each range.
    {"bidi_embeddings", "\xe2\x80\xa7\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
     "\xe2\x80\xa7\\u202a\\u202e\xe2\x80\xaf"},
    {"bidi_isolates", "\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xb0",
     "\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xb0"},
    // Characters that show as nothing, so that two names would print
    // alike: zero-width space and joiners, the marks of direction, the
    // line and paragraph separators, the byte order mark, the soft hyphen,
    // and a tag (beyond U+FFFF); the characters beside them stay.
    {"zero_width", "\xe2\x80\x8a\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\x90",
     "\xe2\x80\x8a\\u200b\\u200f\xe2\x80\x90"},
    {"separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
    {"mongolian_vowel_separator", "\xe1\xa0\x8d\xe1\xa0\x8e\xe1\xa0\x8f",
     "\xe1\xa0\x8d\\u180e\xe1\xa0\x8f"},
    {"arabic_letter_mark_and_bom", "\xd8\x9c\xef\xbb\xbf\xef\xbb\xbe",
     "\\u061c\\ufeff\xef\xbb\xbe"},
    {"soft_hyphen", "\xc2\xac\xc2\xad\xc2\xae", "\xc2\xac\\u00ad\xc2\xae"},
    {"tag", "\xf3\xa0\x80\x81\xf3\xa0\x80\xa0", "\\U000e0001\\U000e0020"},
    // Malformed sequences that hide a C1 byte: an overlong lead (C0), a
    // surrogate (ED A0), a lone continuation byte, a sequence cut short.
    {"overlong_lead_before_c1", "\xc0\x9b", "\xc0\\x9b"},
    {"c1_lead_is_overlong_too", "\xc1\x9b", "\xc1\\x9b"},
    {"surrogate_before_c1", "\xed\xa0\x9b", "\xed\xa0\\x9b"},
    {"stray_continuation", "\x9f", "\\x9f"},
    {"stray_a0_stays", "\xa0", "\xa0"},
    {"cut_sequence_then_c1", "\xe2\x80", "\xe2\\x80"},
    {"c1_after_cut_lead", "\xe2\xc2\x9b", "\xe2\\u009b"},
    // Leads past the last scalar value, and the last one.
    {"last_scalar", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"past_the_last_scalar", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
    {"f5_lead", "\xf5\x80", "\xf5\\x80"},
    {"overlong_three_bytes", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
    {"overlong_four_bytes", "\xf0\x80\x82\x9b", "\xf0\\x80\\x82\\x9b"},
    {"shortest_two_bytes", "\xc2\xa9", "\xc2\xa9"},
    {"shortest_three_bytes", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"shortest_four_bytes", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
};

class EscapingBorders : public ::testing::TestWithParam<escaping_border> {};

void PrintTo(const escaping_border &b, std::ostream *out) {
  *out << b.name;
}

TEST_P(EscapingBorders, ShowWhatActsAndKeepWhatDoesNot) {
  const escaping_border &border = GetParam();
  char out[256];
  const std::size_t written = vinfo::escape_visible(border.text, out, sizeof out);
  EXPECT_EQ(std::string(out, written), border.shown);
}

INSTANTIATE_TEST_SUITE_P(Bytes, EscapingBorders, ::testing::ValuesIn(borders),
                         [](const ::testing::TestParamInfo<escaping_border> &param) {
                           return std::string(param.param.name);
                         });

TEST(EscapingRoom, WhatDoesNotFitIsLeftOutWholeEscapesAtATime) {
  const std::string text = "ab\ncd";  // "ab\\ncd" escaped: 6 bytes
  for (std::size_t room = 0; room <= 7; ++room) {
    char out[8];
    const std::size_t written = vinfo::escape_visible(text, out, room);
    const std::string expected = room < 2   ? std::string("ab", room)
                                 : room < 4 ? "ab"
                                            : std::string("ab\\ncd", room < 6 ? room : 6);
    EXPECT_EQ(std::string(out, written), expected) << "room " << room;
  }
}

TEST(EscapingRoom, ASequenceCutByTheEndOfTheTextIsNotReadOn) {
  // The text is the first two bytes of U+202E: what follows in memory is
  // not part of it.
  const std::string memory = "\xe2\x80\xae";
  char out[16];
  const std::size_t written =
      vinfo::escape_visible(std::string_view(memory.data(), 2), out, sizeof out);
  EXPECT_EQ(std::string(out, written), "\xe2\\x80");
}

}  // namespace
}  // namespace vinfo_test
