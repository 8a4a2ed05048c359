#include "common/edit/settings_edit.hpp"

#include <algorithm>
#include <cctype>

#include "common/key_table.hpp"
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
                              unsigned number,
                              const std::function<void(const applied_fix &)> &fixed) {
  const std::string key = row.keyword;
  const vinfo::flag_row *table = row.keywords;
  std::vector<std::string> words = option_words(value);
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
        fixed({number, key + " keyword " + word + " written " + keyword, row.field});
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
      fixed({number, "space added after the last " + key + " keyword " + keyword, row.field});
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
                            bool last_piece,
                            const std::function<void(const applied_fix &)> &fixed) {
  std::string line(raw);
  const unsigned number = piece.line;
  const std::string_view key = key_of(piece);
  const vinfo::key_row *row = find_key(key);
  // A known key in other letters is that key: the loader compares keys
  // exactly and passes over the line.
  if (row == nullptr && !key.empty()) {
    if (const char *real = keyword_in_any_case(key, vinfo::info_options)) {
      fixed({number, "key " + std::string(key) + " written " + real, find_key(real)->field});
      line.replace(0, key.size(), real);
      row = find_key(real);
    }
  }
  if (ends_with(line, "\r\n") || (ends_with(line, "\r") && last_piece)) {
    line.erase(line.size() - (ends_with(line, "\n") ? 2 : 1), 1);
    fixed({number, "carriage return removed (CR LF made LF)", row ? row->field : ""});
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

std::string option_list(const std::vector<std::string> &keywords) {
  std::string list;
  for (const std::string &keyword : keywords) list += keyword + ' ';
  return list;
}

std::string with_certain_fixes(std::string_view content,
                               const std::function<void(const applied_fix &)> &fixed) {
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
        winner != piece.line && is_whole_line(piece, lines_fixed)) {
      fixed({piece.line,
             std::string(row->keyword) + " line removed: line " + std::to_string(winner) +
                 " sets it and wins",
             ""});
      return;
    }
    result += raw;
  });
  return result;
}

}  // namespace volinfo_tool
