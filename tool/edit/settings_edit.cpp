#include "settings_edit.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "closest_keyword.hpp"
#include "key_table.hpp"
#include "limits.hpp"
#include "settings_parser.hpp"

namespace volinfo_tool {
namespace {

const key_fact *known_key(std::string_view key) {
  return find_key(key);
}

// The record field that KEY sets, or an empty text for an unknown key.
std::string field_of(std::string_view key) {
  const key_fact *fact = find_key(key);
  return fact == nullptr ? std::string() : fact->field;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The value of LINE after its colon, without its line feed.
std::string_view value_of(std::string_view line, std::string_view key) {
  std::string_view value = line.substr(key.size() + 1);
  if (ends_with(value, "\n")) value.remove_suffix(1);
  return value;
}

// The words of an option list as the loader splits it, each space ending
// one (so two in a row make an empty one), then the tail that no space
// ends, which the loader never looks up.
std::vector<std::string> words_of(std::string_view list) {
  std::vector<std::string> words;
  std::string text(list);
  const char *tail = vinfo::walk_option_list(
      text.data(), [&words](std::string_view word) { words.emplace_back(word); });
  words.emplace_back(tail);
  return words;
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

// Whether the line LINE of KEY (not an option key) takes effect, as the
// loader reads it: a value after the colon, and for an AppleDouble version
// a known one.
bool takes_effect(std::string_view line, std::string_view key) {
  if (line.size() == key.size() + 1) return false;  // "KEY:" at the very end
  const key_fact *fact = find_key(key);
  if (fact == nullptr || fact->kind != value_kind::adouble_version) return true;
  const std::string value(value_of(line, key));
  return vinfo::find_adouble_version(value.c_str()) != nullptr;
}

}  // namespace

const vinfo::flag_row *option_table(std::string_view key) {
  const key_fact *fact = find_key(key);
  return fact == nullptr ? nullptr : fact->flags;
}

std::vector<std::string> split_lines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
    lines.emplace_back(content.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::string key_of(std::string_view line) {
  // Split as the loader splits it: its text ends at a NUL byte.
  std::string text(line);
  const vinfo::split_line_result split = vinfo::split_line(text.data(), std::strlen(text.c_str()));
  if (split.kind == vinfo::line_kind::no_colon) return {};
  return split.key;
}

std::string with_key_set(std::string_view content, std::string_view key, std::string_view value) {
  const std::string set_line = std::string(key) + ":" + std::string(value) + "\n";
  std::string result;
  bool placed = false;
  for (const std::string &line : split_lines(content)) {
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
  for (const std::string &line : split_lines(content)) {
    if (key_of(line) != key) result += line;
  }
  return result;
}

std::vector<std::string> keys_written(std::string_view content) {
  std::vector<std::string> keys;
  for (const std::string &line : split_lines(content)) {
    const std::string key(key_of(line));
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> keywords_in_effect(std::string_view content, std::string_view key,
                                            const vinfo::flag_row *table,
                                            std::vector<std::string> &written_only) {
  std::vector<std::string> keywords;
  for (const std::string &line : split_lines(content)) {
    if (key_of(line) != key) continue;
    std::vector<std::string> words = words_of(value_of(line, key));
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
  std::vector<std::string> lines = split_lines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string &line = lines[i];
    const auto number = static_cast<unsigned>(i + 1);
    // Lines the loader reads in pieces, or only up to a NUL byte, are left.
    if (line.size() >= vinfo::line_buffer_size || line.find('\0') != std::string::npos) continue;
    std::string key(key_of(line));
    bool known = !key.empty() && known_key(key) != nullptr;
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
    if (table == nullptr) continue;
    const bool line_end = ends_with(line, "\n");
    std::vector<std::string> words = words_of(value_of(line, key));
    std::string tail = words.back();
    words.pop_back();
    std::vector<std::string> fixed_words;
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
      fixed_words.push_back(word);
    }
    // One fix for the line however many there were: a line of spaces holds
    // thousands.
    if (empty_words == 1) fixed({number, "empty keyword removed from " + key, ""});
    if (empty_words > 1) {
      fixed({number, std::to_string(empty_words) + " empty keywords removed from " + key, ""});
    }
    std::string rebuilt = key + ":";
    for (const std::string &word : fixed_words) rebuilt += word + ' ';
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
    line = rebuilt + (line_end ? "\n" : "");
  }

  // A key that takes one value is set by its last line; the earlier ones go.
  const auto sets_one_value = [&lines](std::size_t i, const std::string &key) {
    return !key.empty() && known_key(key) != nullptr && option_table(key) == nullptr &&
           lines[i].size() < vinfo::line_buffer_size && takes_effect(lines[i], key);
  };
  std::map<std::string, std::size_t> last_effective;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string key(key_of(lines[i]));
    if (sets_one_value(i, key)) last_effective[key] = i;
  }
  std::string result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string key(key_of(lines[i]));
    const auto winner = last_effective.find(key);
    if (winner != last_effective.end() && winner->second != i && sets_one_value(i, key)) {
      fixed(
          {static_cast<unsigned>(i + 1),
           key + " line removed: line " + std::to_string(winner->second + 1) + " sets it and wins",
           ""});
      continue;
    }
    result += lines[i];
  }
  return result;
}

}  // namespace volinfo_tool
