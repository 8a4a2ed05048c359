/*
 * Splits option lists with the loader's own walk and finds key rows by keyword or by record field.
 */
#include "common/key_table.hpp"

namespace volinfo_tool {

std::vector<std::string> option_words(std::string_view list) {
  std::vector<std::string> words;
  std::string text(list);
  const char *tail = vinfo::walk_option_list(
      text.data(), [&words](std::string_view word) { words.emplace_back(word); });
  // The tail is the text after the last space, so "a b" gives "a" and "b", and "a " gives "a" and
  // an empty word.
  words.emplace_back(tail);
  return words;
}

const vinfo::key_row *find_key(std::string_view keyword) {
  return vinfo::find_keyword(vinfo::info_options, keyword);
}

const vinfo::key_row *find_key_of_field(std::string_view field) {
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (field == row->field) return row;
  }
  return nullptr;
}

}  // namespace volinfo_tool
