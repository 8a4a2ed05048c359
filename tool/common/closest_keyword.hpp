// "Did you mean": the known keyword a mistyped one most likely stands for.
#pragma once

#include <string_view>
#include <vector>

namespace volinfo_tool {

struct keyword_guess {
  const char *keyword = nullptr;  // nullptr: nothing close enough
  bool differs_in_case_or_spaces_only = false;
};

// The keyword among KNOWN that WORD most likely meant: one equal to it but
// for letter case or surrounding spaces, else the nearest within two edits
// (insertions, deletions, substitutions).
keyword_guess closest_keyword(std::string_view word, const std::vector<const char *> &known);

// The keywords of a table whose last row has an absent keyword.
template <typename Row>
std::vector<const char *> keywords_in(const Row *table) {
  std::vector<const char *> keywords;
  for (const Row *row = table; row->keyword != nullptr; ++row) keywords.push_back(row->keyword);
  return keywords;
}

}  // namespace volinfo_tool
