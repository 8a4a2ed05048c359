/*
 * Finds the known keyword nearest to a word by edit distance, with both trimmed and upper-cased
 * first. Each hit lowers the bound that the next must beat, so the earliest of equally near
 * keywords wins. A blank word matches nothing.
 */
#include "common/closest_keyword.hpp"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>

namespace volinfo_tool {
namespace {

std::string folded(std::string_view word) {
  const auto first = word.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  word = word.substr(first, word.find_last_not_of(" \t") - first + 1);
  std::string upper(word);
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Levenshtein distance, one row at a time.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which row[j - 1] has already lost to the current
    // row.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

keyword_guess closest_keyword(std::string_view word, const std::vector<const char *> &known) {
  const std::string wanted = folded(word);
  keyword_guess guess;
  if (wanted.empty()) return guess;
  std::size_t best = 3;  // more than two edits is no longer a typo
  for (const char *keyword : known) {
    // The lengths alone bound the distance from below, which spares long
    // lines the full comparison.
    const std::size_t length = std::string_view(keyword).size();
    // Sizes are unsigned, so the smaller is taken from the larger to keep the gap from wrapping.
    const std::size_t length_gap =
        wanted.size() > length ? wanted.size() - length : length - wanted.size();
    if (length_gap >= best) continue;
    const std::size_t distance = edit_distance(wanted, folded(keyword));
    // Short keywords tolerate fewer edits: three letters give 3 / 2 + 1 = 2, so one edit at most,
    // while four letters allow two.
    if (distance < best && distance < std::string_view(keyword).size() / 2 + 1) {
      best = distance;
      guess.keyword = keyword;
    }
  }
  guess.differs_in_case_or_spaces_only = guess.keyword != nullptr && best == 0;
  return guess;
}

}  // namespace volinfo_tool
