// The tool's lookups in the module's key rows, and an option list cut
// into words, and written, as the loader cuts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {

// The row of the key KEYWORD (compared exactly, as the loader compares),
// or nullptr for a key the loader does not know.
inline const vinfo::key_row *find_key(std::string_view keyword) {
  return vinfo::find_keyword(vinfo::info_options, keyword);
}

// The key whose row names the record field FIELD, or nullptr.
inline const vinfo::key_row *find_key_of_field(std::string_view field) {
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (field == row->field) return row;
  }
  return nullptr;
}

// The keyword table of KEY when it is an option list, else nullptr.
inline const vinfo::flag_row *keywords_of(std::string_view key) {
  const vinfo::key_row *row = find_key(key);
  return row != nullptr ? row->keywords : nullptr;
}

// The words of the option list LIST as the loader splits it, each space
// ending one (so two in a row make an empty one), then the text after the
// last space, which the loader never looks up (empty when LIST ends with
// its space).
inline std::vector<std::string> option_words(std::string_view list) {
  std::vector<std::string> words;
  std::string text(list);
  const char *tail = vinfo::walk_option_list(
      text.data(), [&words](std::string_view word) { words.emplace_back(word); });
  words.emplace_back(tail);
  return words;
}

// An option list's value: each keyword followed by its space.
inline std::string option_list(const std::vector<std::string> &keywords) {
  std::string value;
  for (const std::string &keyword : keywords) value += keyword + " ";
  return value;
}

// WORDS joined by spaces, as a command line's VALUEs make one value.
inline std::string joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// KEYWORDS followed by each keyword of WORDS (each a VALUE, or several
// separated by spaces) not among them, written as an option list.
inline std::string option_list_adding(std::vector<std::string> keywords,
                                      const std::vector<std::string> &words) {
  for (const std::string &word : option_words(joined(words))) {
    bool known = word.empty();
    for (const std::string &keyword : keywords) known = known || keyword == word;
    if (!known) keywords.push_back(word);
  }
  return option_list(keywords);
}

// WORDS in prose: "a", "a and b", "a, b or c" (LAST being " and " or " or ").
inline std::string in_words(const std::vector<std::string> &words, const char *last) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
  }
  return text;
}

// Help and messages name keys and ranges from the rows, so that they
// cannot say what the loader does not do.

// The keys whose values are option lists: "VOLUME_OPTS and VOLCASEFOLD"
// (LAST: " or ", for "either").
inline std::string option_list_keys(const char *last = " and ") {
  std::vector<std::string> keys;
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (row->keywords != nullptr) keys.emplace_back(row->keyword);
  }
  return in_words(keys, last);
}

// The AppleDouble versions the loader knows: "v1, v2 or osx".
inline std::string adouble_version_names() {
  std::vector<std::string> names;
  for (const vinfo::adouble_row &row : vinfo::adouble_versions) names.emplace_back(row.keyword);
  return in_words(names, " or ");
}

// What a number of ROW must lie in: "1..65535".
inline std::string range_of(const vinfo::key_row &row) {
  return std::to_string(row.range->least) + ".." + std::to_string(row.range->most);
}

// Each key of a kind: "ADOUBLE_VER", "CNIDDBDPORT".
inline std::string keys_of_kind(vinfo::value_kind kind) {
  std::vector<std::string> keys;
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (row->kind == kind) keys.emplace_back(row->keyword);
  }
  return in_words(keys, " and ");
}

// The first key of a kind, as an example.
inline std::string first_key_of_kind(vinfo::value_kind kind) {
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (row->kind == kind) return row->keyword;
  }
  return {};
}

// The numbers' rules: "CNIDDBDPORT outside 1..65535".
inline std::string numbers_outside_ranges() {
  std::vector<std::string> rules;
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (row->range != nullptr)
      rules.push_back(std::string(row->keyword) + " outside " + range_of(*row));
  }
  return in_words(rules, " and ");
}

}  // namespace volinfo_tool
