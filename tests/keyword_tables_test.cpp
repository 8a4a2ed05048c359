// Keyword lookups, which compare rows by their shapes (length and two words
// of bytes made at compile time) instead of comparing texts.
#include <gtest/gtest.h>

#include <string>

#include "keyword_tables.hpp"

namespace vinfo_test {
namespace {

template <typename Row>
void expect_exact_lookups(const Row *table) {
  for (const Row *row = table; row->keyword != nullptr; ++row) {
    const std::string keyword = row->keyword;
    EXPECT_EQ(vinfo::shape_of(keyword), row->shape) << keyword;
    EXPECT_EQ(vinfo::find_keyword(table, keyword), row) << keyword;

    // Every near miss must be told apart from the keyword.
    EXPECT_EQ(vinfo::find_keyword(table, keyword + " "), nullptr) << keyword;
    EXPECT_EQ(vinfo::find_keyword(table, " " + keyword), nullptr) << keyword;
    EXPECT_EQ(vinfo::find_keyword(table, keyword.substr(1)), nullptr) << keyword;
    EXPECT_EQ(vinfo::find_keyword(table, keyword.substr(0, keyword.size() - 1)), nullptr)
        << keyword;
    for (std::size_t at = 0; at < keyword.size(); ++at) {
      std::string changed = keyword;
      changed[at] = static_cast<char>(changed[at] ^ 0x20);  // letter case, or '_' to DEL
      EXPECT_EQ(vinfo::find_keyword(table, changed), nullptr) << changed;
      changed[at] = '\0';
      EXPECT_EQ(vinfo::find_keyword(table, changed), nullptr) << keyword << " with a NUL";
    }
  }
}

TEST(KeywordTables, LookupsFindExactlyTheirKeyword) {
  expect_exact_lookups(vinfo::info_options);
  expect_exact_lookups(vinfo::vol_opt_names);
  expect_exact_lookups(vinfo::vol_opt_casefold);
}

TEST(KeywordTables, ShapesOfEveryLengthAgreeWithTheTextsTheyStandFor) {
  // Texts of 0 to 20 bytes; the first row that equals is found, and only it.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRST";
  for (std::size_t length = 0; length <= alphabet.size(); ++length) {
    const std::string text = alphabet.substr(0, length);
    EXPECT_EQ(vinfo::constant_shape(text.c_str()), vinfo::shape_of(text)) << length;
    if (length == 0) continue;  // no table holds an empty keyword
    const vinfo::flag_row table[] = {{1, "X"}, {2, text.c_str()}, {3, text.c_str()}, {0, nullptr}};
    const vinfo::flag_row *found = vinfo::find_keyword(table, text);
    ASSERT_NE(found, nullptr) << length;
    EXPECT_EQ(found->bit, 2u) << length;
    std::string other = text;
    other[length / 2] = 'z';
    EXPECT_EQ(vinfo::find_keyword(table, other), nullptr) << length;
  }
}

}  // namespace
}  // namespace vinfo_test
