#include "settings_edit.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>

#include "closest_keyword.hpp"
#include "key_table.hpp"
#include "settings_file.hpp"
#include "settings_parser.hpp"

namespace volinfo_tool {
namespace {

// One line of the file as the loader's parser splits it.
struct parsed_line {
  vinfo::line_kind kind;
  std::string key;    // empty for a line without a colon
  std::string value;  // up to a NUL byte, without its line feed
};

parsed_line parse(std::string_view line) {
  std::string text(line);
  const vinfo::split_line_result split = vinfo::split_line(text.data(), std::strlen(text.c_str()));
  if (split.kind == vinfo::line_kind::no_colon) return {split.kind, {}, {}};
  return {split.kind, split.key, split.value};
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

template <typename Row>
const char *keyword_in_any_case(std::string_view word, const Row *table) {
  for (const Row *row = table; row->keyword != nullptr; ++row) {
    const std::string_view keyword(row->keyword);
    if (keyword.size() == word.size() &&
        std::equal(keyword.begin(), keyword.end(), word.begin(), [](char a, char b) {
          return a == std::toupper(static_cast<unsigned char>(b));
        })) {
      return row->keyword;
    }
  }
  return nullptr;
}

// Whether piece I of LINES is a line of the file all by itself.
bool is_whole_line(const std::vector<std::string_view> &lines, std::size_t i) {
  return (i == 0 || ends_with(lines[i - 1], "\n")) &&
         (ends_with(lines[i], "\n") || i + 1 == lines.size());
}

// The line of the file that each of LINES begins, asked for piece after
// piece: a line the loader reads in pieces counts once.
class line_counter {
 public:
  explicit line_counter(const std::vector<std::string_view> &lines) : lines_(lines) {}
  unsigned line_of(std::size_t piece) {
    for (; next_ < piece; ++next_) {
      if (ends_with(lines_[next_], "\n")) ++number_;
    }
    return number_;
  }

 private:
  const std::vector<std::string_view> &lines_;
  std::size_t next_ = 0;
  unsigned number_ = 1;
};

// The record field that the known key KEY sets.
std::string field_of(std::string_view key) {
  return find_key(key)->field;
}

// Whether LINE sets a key that takes one value (not an option list) so
// that the loader stores it: a value after the colon, and for an
// AppleDouble version a known one.
bool sets_one_value(const parsed_line &line) {
  if (line.kind != vinfo::line_kind::known_key) return false;
  const key_fact *fact = find_key(line.key);
  if (fact->flags != nullptr) return false;
  return fact->kind != value_kind::adouble_version ||
         vinfo::find_adouble_version(line.value.c_str()) != nullptr;
}

// LINE, a whole line of the option key KEY whose keywords are TABLE's,
// with the keywords' fixes: letter case, empty keywords, the missing space
// after the last one.
std::string with_option_fixes(const std::string &line, const std::string &key,
                              const vinfo::flag_row *table, unsigned number,
                              const std::function<void(const applied_fix &)> &fixed) {
  std::vector<std::string> words = option_words(parse(line).value);
  const std::string tail = words.back();
  words.pop_back();
  std::vector<std::string> kept;
  std::size_t empty_words = 0;
  for (std::string &word : words) {
    if (word.empty()) {
      ++empty_words;
      continue;
    }
    if (vinfo::find_keyword(table, word) == nullptr) {
      if (const char *keyword = keyword_in_any_case(word, table)) {
        fixed({number, key + " keyword " + word + " written " + keyword, field_of(key)});
        word = keyword;
      }
    }
    kept.push_back(word);
  }
  // One fix for the line however many there were: a line of spaces holds
  // thousands.
  if (empty_words == 1) fixed({number, "empty keyword removed from " + key, ""});
  if (empty_words > 1) {
    fixed({number, std::to_string(empty_words) + " empty keywords removed from " + key, ""});
  }
  std::string rebuilt = key + ":" + option_list(kept);
  if (!tail.empty()) {
    const char *keyword = vinfo::find_keyword(table, tail) != nullptr
                              ? tail.c_str()
                              : keyword_in_any_case(tail, table);
    if (keyword != nullptr) {
      fixed({number, "space added after the last " + key + " keyword " + keyword, field_of(key)});
      rebuilt += std::string(keyword) + ' ';
    } else {
      rebuilt += tail;
    }
  }
  return rebuilt + (ends_with(line, "\n") ? "\n" : "");
}

}  // namespace

const vinfo::flag_row *option_table(std::string_view key) {
  const key_fact *fact = find_key(key);
  return fact == nullptr ? nullptr : fact->flags;
}

std::vector<std::string_view> loader_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t length = vinfo::line_piece_length(content.data(), content.size());
    lines.push_back(content.substr(0, length));
    content.remove_prefix(length);
  }
  return lines;
}

std::string key_of(std::string_view line) {
  return parse(line).key;
}

std::string with_key_set(std::string_view content, std::string_view key, std::string_view value) {
  const std::string set_line = std::string(key) + ":" + std::string(value) + "\n";
  std::string result;
  bool placed = false;
  for (const std::string_view line : loader_lines(content)) {
    if (key_of(line) != key) {
      result += line;
    } else if (!placed) {
      result += set_line;
      placed = true;
    }
  }
  if (!placed) {
    if (!result.empty() && result.back() != '\n') result += '\n';
    result += set_line;
  }
  return result;
}

std::string with_key_removed(std::string_view content, std::string_view key) {
  std::string result;
  for (const std::string_view line : loader_lines(content)) {
    if (key_of(line) != key) result += line;
  }
  return result;
}

std::vector<std::string> keys_written(std::string_view content) {
  std::vector<std::string> keys;
  for (const std::string_view line : loader_lines(content)) {
    const std::string key(key_of(line));
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> keywords_in_effect(std::string_view content, std::string_view key,
                                            const vinfo::flag_row *table,
                                            std::vector<std::string> &written_only) {
  std::vector<std::string> keywords;
  for (const std::string_view line : loader_lines(content)) {
    const parsed_line parsed = parse(line);
    if (parsed.key != key) continue;
    std::vector<std::string> words = option_words(parsed.value);
    const std::string tail = words.back();
    words.pop_back();
    for (const std::string &word : words) {
      if (word.empty()) continue;
      if (vinfo::find_keyword(table, word) == nullptr) {
        written_only.push_back(word);
      } else if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) {
        keywords.push_back(word);
      }
    }
    if (!tail.empty() && tail != "\r") written_only.push_back(tail);
  }
  return keywords;
}

std::string option_list(const std::vector<std::string> &keywords) {
  std::string list;
  for (const std::string &keyword : keywords) list += keyword + ' ';
  return list;
}

std::string refusal(std::string_view key, std::string_view value) {
  const key_fact *fact = find_key(key);
  if (fact == nullptr) {
    std::string keys;
    for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
      keys += (keys.empty() ? "" : ", ") + std::string(row->keyword);
    }
    return std::string(key) + " is no key the loader knows; the keys are " + keys;
  }
  return value_refusal(*fact, value);
}

std::string with_certain_fixes(std::string_view content,
                               const std::function<void(const applied_fix &)> &fixed) {
  std::vector<std::string_view> lines = loader_lines(content);
  // Lines changed by a fix; a deque keeps each where LINES points to it.
  std::deque<std::string> rewritten;
  line_counter first_pass(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line(lines[i]);
    const unsigned number = first_pass.line_of(i);
    // A line the loader reads in pieces is left as it is, and so is one
    // it reads only up to a NUL byte: a fix could move what it reads.
    if (!is_whole_line(lines, i) || line.find('\0') != std::string::npos) continue;
    std::string key(key_of(line));
    bool known = !key.empty() && find_key(key) != nullptr;
    // A known key in other letters is that key: the loader compares keys
    // exactly and passes over the line.
    if (const char *real =
            known || key.empty() ? nullptr : keyword_in_any_case(key, vinfo::info_options)) {
      line.replace(0, key.size(), real);
      fixed({number, "key " + key + " written " + real, field_of(real)});
      key = real;
      known = true;
    }
    if (ends_with(line, "\r\n") || (ends_with(line, "\r") && i + 1 == lines.size())) {
      line.erase(line.size() - (ends_with(line, "\n") ? 2 : 1), 1);
      fixed({number, "carriage return removed (CR LF made LF)",
             known ? field_of(key) : std::string()});
    }
    const vinfo::flag_row *table = known ? option_table(key) : nullptr;
    if (table != nullptr) line = with_option_fixes(line, key, table, number, fixed);
    if (line != lines[i]) lines[i] = rewritten.emplace_back(std::move(line));
  }

  // A key that takes one value is set by the last line that the loader
  // stores; the earlier whole lines of it go.
  std::map<std::string, std::pair<std::size_t, unsigned>> last_effective;  // piece, line
  line_counter winner_pass(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const parsed_line parsed = parse(lines[i]);
    if (sets_one_value(parsed)) {
      last_effective[parsed.key] = {i, winner_pass.line_of(i)};
    }
  }
  std::string result;
  line_counter output_pass(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const unsigned number = output_pass.line_of(i);
    if (!last_effective.empty() && is_whole_line(lines, i)) {
      const parsed_line parsed = parse(lines[i]);
      const auto winner = last_effective.find(parsed.key);
      if (winner != last_effective.end() && winner->second.first != i && sets_one_value(parsed)) {
        fixed({number,
               parsed.key + " line removed: line " + std::to_string(winner->second.second) +
                   " sets it and wins",
               ""});
        continue;
      }
    }
    result += lines[i];
  }
  return result;
}

}  // namespace volinfo_tool
