// Keyword lookups: exact, byte for byte, and never a near miss.
#include <gtest/gtest.h>

#include <string>

#include "keyword_tables.hpp"

namespace vinfo_test {
namespace {

template <typename Row>
void expect_exact_lookups(const Row *table) {
  for (const Row *row = table; row->keyword != nullptr; ++row) {
    const std::string keyword = row->keyword;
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

}  // namespace
}  // namespace vinfo_test
