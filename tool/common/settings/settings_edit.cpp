#include "common/settings/settings_edit.hpp"

#include <algorithm>
#include <cctype>

#include "common/closest_keyword.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/settings/settings_lint.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {
namespace {

// Calls VISIT(piece, raw) for each piece of CONTENT that the loader parses,
// RAW being the piece's bytes in CONTENT.
template <typename Visit>
void for_each_piece(std::string_view content, Visit &&visit) {
  vinfo::walk_settings(content, [&](const vinfo::settings_piece &piece) {
    visit(piece, content.substr(piece.offset, piece.bytes));
  });
}

// The key of PIECE as the parser splits it; empty when it has no colon.
std::string_view key_of(const vinfo::settings_piece &piece) {
  return piece.split.kind == vinfo::line_kind::no_colon ? std::string_view() : piece.split.key;
}

// Whether PIECE, one of CONTENT's, ends it.
bool is_last_piece(const vinfo::settings_piece &piece, std::string_view content) {
  return piece.offset + piece.bytes == content.size();
}

// Whether PIECE, one of CONTENT's, is a line of it all by itself.
bool is_whole_line(const vinfo::settings_piece &piece, std::string_view content) {
  return piece.is_whole_line(is_last_piece(piece, content));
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

// LINE, a whole line of the option key ROW, split as VALUE, with the
// keywords' fixes: letter case, empty keywords, the missing space after
// the last one.
std::string with_option_fixes(const vinfo::key_row &row, std::string_view value, bool ends_line,
                              unsigned number, const fix_filter &fixed) {
  const std::string key = row.keyword;
  const vinfo::flag_row *table = row.keywords;
  std::vector<std::string> words = option_words(value);
  const std::string tail = words.back();
  words.pop_back();
  for (std::string &word : words) {
    if (word.empty() || vinfo::find_keyword(table, word) != nullptr) continue;
    const char *keyword = keyword_in_any_case(word, table);
    if (keyword != nullptr &&
        fixed({number, key + " keyword " + word + " written " + keyword, row.field})) {
      word = keyword;
    }
  }
  // One fix for the line however many empty keywords it holds: a line of
  // spaces holds thousands.
  const auto empty_words =
      static_cast<std::size_t>(std::count(words.begin(), words.end(), std::string()));
  const bool empties_go =
      empty_words != 0 &&
      fixed({number,
             empty_words == 1 ? "empty keyword removed from " + key
                              : std::to_string(empty_words) + " empty keywords removed from " + key,
             ""});
  std::vector<std::string> kept;
  for (const std::string &word : words) {
    if (!word.empty() || !empties_go) kept.push_back(word);
  }
  std::string rebuilt = key + ":" + option_list(kept);
  if (!tail.empty()) {
    const char *keyword = vinfo::find_keyword(table, tail) != nullptr
                              ? tail.c_str()
                              : keyword_in_any_case(tail, table);
    if (keyword != nullptr &&
        fixed({number, "space added after the last " + key + " keyword " + keyword, row.field})) {
      rebuilt += std::string(keyword) + ' ';
    } else {
      rebuilt += tail;
    }
  }
  return rebuilt + (ends_line ? "\n" : "");
}

// RAW, a whole line of a file (PIECE as the walk split it), with the fixes
// of one line: a known key in other letters, the carriage return of a CR
// LF line end, an option list's keywords.
std::string with_line_fixes(const vinfo::settings_piece &piece, std::string_view raw,
                            bool last_piece, const fix_filter &fixed) {
  std::string line(raw);
  const unsigned number = piece.line;
  const std::string_view key = key_of(piece);
  const vinfo::key_row *row = find_key(key);
  // A known key in other letters is that key: the loader compares keys
  // exactly and passes over the line.
  if (row == nullptr && !key.empty()) {
    const char *real = keyword_in_any_case(key, vinfo::info_options);
    if (real != nullptr &&
        fixed({number, "key " + std::string(key) + " written " + real, find_key(real)->field})) {
      line.replace(0, key.size(), real);
      row = find_key(real);
    }
  }
  if ((ends_with(line, "\r\n") || (ends_with(line, "\r") && last_piece)) &&
      fixed({number, "carriage return removed (CR LF made LF)", row ? row->field : ""})) {
    line.erase(line.size() - (ends_with(line, "\n") ? 2 : 1), 1);
  }
  if (row == nullptr || row->kind != vinfo::value_kind::option_list) return line;
  const std::size_t colon = line.find(':');
  const std::string_view value =
      std::string_view(line).substr(colon + 1, line.size() - colon - 1 - (piece.ends_line ? 1 : 0));
  return with_option_fixes(*row, value, piece.ends_line, number, fixed);
}

}  // namespace

std::string with_key_set(std::string_view content, std::string_view key, std::string_view value) {
  const std::string set_line = std::string(key) + ":" + std::string(value) + "\n";
  std::string result;
  bool placed = false;
  for_each_piece(content, [&](const vinfo::settings_piece &piece, std::string_view raw) {
    if (key_of(piece) != key) {
      result += raw;
    } else if (!placed) {
      result += set_line;
      placed = true;
    }
  });
  if (!placed) {
    if (!result.empty() && result.back() != '\n') result += '\n';
    result += set_line;
  }
  return result;
}

std::string with_key_removed(std::string_view content, std::string_view key) {
  std::string result;
  for_each_piece(content, [&](const vinfo::settings_piece &piece, std::string_view raw) {
    if (key_of(piece) != key) result += raw;
  });
  return result;
}

std::vector<std::string> keys_written(std::string_view content) {
  std::vector<std::string> keys;
  vinfo::walk_settings(content, [&keys](const vinfo::settings_piece &piece) {
    const std::string key(key_of(piece));
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  });
  return keys;
}

std::vector<std::string> keywords_in_effect(std::string_view content, std::string_view key,
                                            const vinfo::flag_row *table,
                                            std::vector<std::string> &written_only) {
  std::vector<std::string> keywords;
  vinfo::walk_settings(content, [&](const vinfo::settings_piece &piece) {
    if (key_of(piece) != key) return;
    std::vector<std::string> words = option_words(piece.split.value);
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
  });
  return keywords;
}

std::string with_certain_fixes(std::string_view content, const fix_filter &fixed) {
  // The fixes of each line by itself.  A line the loader reads in pieces
  // is left as it is, and so is one it reads only up to a NUL byte: a fix
  // could move what it reads.
  std::string lines_fixed;
  for_each_piece(content, [&](const vinfo::settings_piece &piece, std::string_view raw) {
    const bool last_piece = is_last_piece(piece, content);
    if (!piece.is_whole_line(last_piece) || piece.text_length < piece.bytes) {
      lines_fixed += raw;
    } else {
      lines_fixed += with_line_fixes(piece, raw, last_piece, fixed);
    }
  });

  // Then the lines of keys that take one value which a later line
  // replaces, as the loader stores them: those that are whole lines go.
  vinfo::setting_lines set_by;
  vinfo::walk_settings(std::string_view(lines_fixed),
                       [&set_by](const vinfo::settings_piece &piece) {
                         if (vinfo::stores_value(piece.split)) set_by.note(piece);
                       });
  std::string result;
  for_each_piece(lines_fixed, [&](const vinfo::settings_piece &piece, std::string_view raw) {
    const vinfo::key_row *row = piece.split.row;
    const unsigned winner = row != nullptr ? set_by.last(row->number) : 0;
    if (vinfo::stores_value(piece.split) && row->repeats == vinfo::repeated_lines::last_wins &&
        winner != piece.line && is_whole_line(piece, lines_fixed) &&
        fixed({piece.line,
               std::string(row->keyword) + " line removed: line " + std::to_string(winner) +
                   " sets it and wins",
               ""})) {
      return;
    }
    result += raw;
  });
  return result;
}

namespace {

// KEYWORDS followed by each keyword of WORDS (each a VALUE, or several
// separated by spaces) not among them, written as an option list.
void note_dropped(const std::string &key, const std::vector<std::string> &dropped) {
  for (const std::string &word : dropped) {
    tool_progress("%s had %s written, which took no effect; it is left out\n", key.c_str(),
                  escaped(word).c_str());
  }
}

bool is_keyword_of(const vinfo::flag_row *table, const std::string &word) {
  for (const vinfo::flag_row *row = table; row != nullptr && row->keyword != nullptr; ++row) {
    if (word == row->keyword) return true;
  }
  return false;
}

// Says that SHOWN has no WHAT to remove, naming the closest of PRESENT.
void refuse_absent(const std::string &shown, const std::string &what, bool keyword,
                   const std::vector<std::string> &present) {
  std::vector<const char *> candidates;
  for (const std::string &candidate : present) candidates.push_back(candidate.c_str());
  const keyword_guess guess = closest_keyword(what, candidates);
  tool_error("%s has no %s%s%s\n", escaped(shown).c_str(), escaped(what).c_str(),
             keyword ? " in effect" : "",
             guess.keyword ? ("; did you mean " + escaped(guess.keyword) + "?").c_str() : "");
}

std::optional<std::string> with_keywords_set(std::string_view content, const wanted_change &wanted,
                                             const vinfo::flag_row *table) {
  std::vector<std::string> dropped;
  std::vector<std::string> in_effect = keywords_in_effect(content, wanted.key, table, dropped);
  if (wanted.kind == change_kind::set_value) {
    // The same keywords in another order are the same setting, as the
    // loader takes it: the file is left as it is.
    std::vector<std::string> asked = option_words(value_to_write(wanted));
    asked.erase(std::remove(asked.begin(), asked.end(), ""), asked.end());
    std::sort(asked.begin(), asked.end());
    std::sort(in_effect.begin(), in_effect.end());
    if (dropped.empty() && asked == in_effect && !asked.empty()) return std::string(content);
    return with_key_set(content, wanted.key, value_to_write(wanted));
  }
  note_dropped(wanted.key, dropped);
  const std::string value = option_list_adding(std::move(in_effect), wanted.words);
  // Keywords in effect and added ones may contradict each other.
  if (!line_is_sound(wanted.key, value)) return std::nullopt;
  return with_key_set(content, wanted.key, value);
}

// Asking to remove what no file could hold is a mistake (a typo, most
// likely) that must not pass for success: the setting the user meant
// stays.  A known key or keyword that is already absent is the state
// asked for, as the second run of a "state: absent" task finds it.
std::optional<std::string> with_removal(std::string_view content, const wanted_change &wanted,
                                        const std::string &shown) {
  const vinfo::flag_row *table = keywords_of(wanted.key);
  const std::vector<std::string> &removed = wanted.words;
  const auto unknown = std::find_if_not(removed.begin(), removed.end(),
                                        [table](auto &word) { return is_keyword_of(table, word); });
  const std::vector<std::string> keys = keys_written(content);
  if (std::find(keys.begin(), keys.end(), wanted.key) == keys.end()) {
    if (find_key(wanted.key) != nullptr && unknown == removed.end()) return std::string(content);
    if (unknown != removed.end()) {
      refuse_absent(shown, *unknown, true, {});
    } else {
      refuse_absent(shown, wanted.key, false, keys);
    }
    return std::nullopt;
  }
  if (removed.empty()) return with_key_removed(content, wanted.key);
  std::vector<std::string> dropped;
  std::vector<std::string> keywords = keywords_in_effect(content, wanted.key, table, dropped);
  note_dropped(wanted.key, dropped);
  const auto in_effect = [&keywords](const std::string &word) {
    return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
  };
  for (const std::string &word : removed) {
    if (!in_effect(word) && !is_keyword_of(table, word)) {
      refuse_absent(shown, word, true, keywords);
      return std::nullopt;
    }
  }
  if (std::none_of(removed.begin(), removed.end(), in_effect)) return std::string(content);
  for (const std::string &word : removed) {
    keywords.erase(std::remove(keywords.begin(), keywords.end(), word), keywords.end());
  }
  return with_key_set(content, wanted.key, option_list(keywords));
}

}  // namespace

std::optional<std::string> with_wanted_change(std::string_view content, const wanted_change &wanted,
                                              const std::string &shown) {
  switch (wanted.kind) {
    case change_kind::set_value:
    case change_kind::add_keywords:
      if (const vinfo::flag_row *table = keywords_of(wanted.key)) {
        return with_keywords_set(content, wanted, table);
      }
      return with_key_set(content, wanted.key, value_to_write(wanted));
    case change_kind::remove_key:
    case change_kind::remove_keywords: return with_removal(content, wanted, shown);
    case change_kind::certain_fixes: return with_certain_fixes(content, wanted.fixed);
    case change_kind::replace_text:
      if (content == wanted.original) return wanted.text;
      tool_error("%s changed while it was edited; nothing is written: edit it again\n",
                 escaped(shown).c_str());
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace volinfo_tool
