// Turning one line of a volume's settings file into record fields.
//
// parseline is what the loader runs on each line.  The steps it is made of
// are exposed as well, so that tools explaining a settings file (the lint)
// see each line exactly as the loader does.
#pragma once

#include <cstdint>
#include <cstring>

#include "for_tool.hpp"
#include "keyword_tables.hpp"
#include "volinfo.h"

namespace vinfo {

// Parses LINE, one line as read into the line buffer (its line feed, if
// any, included), into *VI.  The line is split at its first colon into key
// and value, and the colon, a final line feed and option-list spaces are
// overwritten with terminators.  Returns 1 for a line without a colon, 0
// for a line that was stored or skipped for its empty value, and -1 for a
// line that was reported (unknown key, unknown version, failed copy).
int parseline(char *line, volinfo *vi) noexcept;

// Adds to *FLAGS the bit of every keyword in TEXT that is followed by a
// space; the text after the last space is not looked up.  Spaces become
// terminators.  Always returns 0.
int parse_options(char *text, std::uint32_t *flags, const flag_row *table) noexcept;

enum class line_kind {
  no_colon,     // skipped silently
  empty_value,  // the colon is the last character: skipped silently
  unknown_key,  // reported
  known_key,    // ROW says how the value is handled
};

struct split_line_result {
  line_kind kind;
  const char *key = nullptr;     // the text before the first colon
  char *value = nullptr;         // the text after it, without its line feed
  const key_row *row = nullptr;  // for known_key
};

// Steps 1 to 5 of parseline: splits LINE, whose length as a text is
// TEXT_LENGTH, in place and looks its key up.  Writes no message.
VOLINFO_FOR_TOOL split_line_result split_line(char *line, std::size_t text_length) noexcept;

// The second half of parseline: what SPLIT (of one line) stands for goes
// into *VI, with the loader's messages.  parseline's result.
int parse_split_line(const split_line_result &split, volinfo *vi) noexcept;

enum class store_outcome { stored, unknown_version, copy_failed };

// Step 6 of parseline: stores VALUE into *VI where ROW says, as its kind
// reads it.
// Writes no message; after copy_failed, errno tells why.
VOLINFO_FOR_TOOL store_outcome store_value(const key_row &row, char *value, volinfo *vi) noexcept;

struct adouble_row {
  const char *keyword;  // matched without regard to case
  std::int32_t version;
  adouble_path_fn path;
};

inline constexpr adouble_row adouble_versions[] = {
    {"v1", ADOUBLE_V1, ad_path},
    {"v2", ADOUBLE_V2, ad_path},
    {"osx", ADOUBLE_OSX, ad_path_osx},
};

// The AppleDouble version that VALUE selects, or nullptr.
VOLINFO_FOR_TOOL const adouble_row *find_adouble_version(const char *value) noexcept;

struct decimal_result {
  std::int32_t value;  // what the loader stores
  const char *end;     // the first character the conversion did not use
  bool digits;         // false when there was no digit at all
  bool clamped;        // the number lay outside the 32-bit range
};

// TEXT converted as strtol does with base 10, clamped to the 32-bit range.
VOLINFO_FOR_TOOL decimal_result read_decimal(const char *text) noexcept;

// Calls ON_KEYWORD(keyword) with a std::string_view for each keyword in
// TEXT that a space ends, after replacing that space by a terminator;
// returns the text after the last space, which is never looked up.
template <typename OnKeyword>
char *walk_option_list(char *text, OnKeyword &&on_keyword) {
  char *keyword = text;
  for (char *space = std::strchr(keyword, ' '); space != nullptr;
       space = std::strchr(keyword, ' ')) {
    *space = '\0';
    on_keyword(std::string_view(keyword, static_cast<std::size_t>(space - keyword)));
    keyword = space + 1;
  }
  return keyword;
}

}  // namespace vinfo
