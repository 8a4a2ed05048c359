/*
 * Turns one line of a settings file into a field of the record. The line is cut in place at its
 * first colon, and the row its key finds in info_options tells how the value is read and which
 * field receives it. parseline does this for a whole terminated string, while read_settings hands
 * parse_split_line a line already split. The storing functions only return an outcome;
 * parse_split_line words the messages.
 */
#include "settings_parser.hpp"

#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "messages.hpp"

namespace vinfo {
namespace {

// Replaces the text in FIELD by a copy of VALUE.  The text it replaces,
// made for this record by this load, is released at once.
store_outcome store_text(char *&field, const char *value) noexcept {
  char *copy = strdup(value);
  // free may change errno, from which parse_split_line words its message. After a failed copy the
  // field is null, its former text gone.
  const int copy_error = errno;
  std::free(field);
  field = copy;
  if (copy == nullptr) {
    errno = copy_error;
    return store_outcome::copy_failed;
  }
  return store_outcome::stored;
}

store_outcome store_adouble_version(const char *value, volinfo *vi) noexcept {
  const adouble_row *version = find_adouble_version(value);
  if (version == nullptr) return store_outcome::unknown_version;
  vi->adouble_version = version->version;
  vi->adouble_path = version->path;
  return store_outcome::stored;
}

store_outcome store_options(char *value, std::uint32_t &flags, const flag_row *table) noexcept {
  parse_options(value, &flags, table);
  return store_outcome::stored;
}

}  // namespace

int parseline(char *line, volinfo *vi) noexcept {
  return parse_split_line(split_line(line, std::strlen(line)), vi);
}

// Returns 1 without a colon, 0 when the value was stored or nothing follows the colon, and -1
// after a message. As 0 covers both cases, read_settings also checks the kind before it notes a
// line.
int parse_split_line(const split_line_result &split, volinfo *vi) noexcept {
  switch (split.kind) {
    case line_kind::no_colon: return 1;
    case line_kind::empty_value: return 0;
    case line_kind::unknown_key:
      log_message({fixed("unknown volume information: "), outside(split.key), fixed(", "),
                   outside(split.value)});
      return -1;
    case line_kind::known_key: break;
  }
  switch (store_value(*split.row, split.value, vi)) {
    case store_outcome::stored: return 0;
    case store_outcome::unknown_version:
      log_message({fixed("unknown adouble version: "), outside(split.key), fixed(", "),
                   outside(split.value)});
      return -1;
    case store_outcome::copy_failed: {
      char description[error_text_size];
      log_message({fixed("strdup: "), fixed(error_text(errno, description, sizeof description))});
      return -1;
    }
  }
  return 0;
}

split_line_result split_line(char *line, std::size_t text_length) noexcept {
  char *colon = static_cast<char *>(std::memchr(line, ':', text_length));
  if (colon == nullptr) return {line_kind::no_colon};
  *colon = '\0';
  char *value = colon + 1;
  std::size_t length = text_length - static_cast<std::size_t>(value - line);
  // Tested before the line feed is dropped: "key:" ends here with length 0, while "key:\n" has
  // length 1 and goes on to the lookup with an empty string as its value.
  if (length == 0) return {line_kind::empty_value, line, value};
  if (value[length - 1] == '\n') value[--length] = '\0';

  const std::string_view key(line, static_cast<std::size_t>(colon - line));
  const key_row *row = find_keyword(info_options, key);
  if (row == nullptr) return {line_kind::unknown_key, line, value};
  return {line_kind::known_key, line, value, row};
}

store_outcome store_value(const key_row &row, char *value, volinfo *vi) noexcept {
  switch (row.kind) {
    case value_kind::text:
    case value_kind::codepage: return store_text(vi->*row.text, value);
    case value_kind::adouble_version: return store_adouble_version(value, vi);
    case value_kind::port: vi->*row.whole_number = read_decimal(value).value; break;
    case value_kind::option_list: return store_options(value, vi->*row.flag_word, row.keywords);
  }
  return store_outcome::stored;
}

const adouble_row *find_adouble_version(const char *value) noexcept {
  for (const adouble_row &row : adouble_versions) {
    if (strcasecmp(value, row.keyword) == 0) return &row;
  }
  return nullptr;
}

decimal_result read_decimal(const char *text) noexcept {
  char *end = nullptr;
  const int saved_errno = errno;
  // strtol does not clear errno, so an older ERANGE would pass for an overflow of this call.
  errno = 0;
  const long number = std::strtol(text, &end, 10);
  const bool out_of_long = errno == ERANGE;
  errno = saved_errno;

  const bool clamped = out_of_long || number > INT32_MAX || number < INT32_MIN;
  // With a 64-bit long, 3000000000 is cut to 2147483647 here; with a 32-bit one strtol has cut it
  // already, and only ERANGE tells.
  const long kept = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : number;
  return {static_cast<std::int32_t>(kept), end, end != text, clamped};
}

int parse_options(char *text, std::uint32_t *flags, const flag_row *table) noexcept {
  walk_option_list(text, [flags, table](std::string_view keyword) {
    // Bits are added, never cleared, and a keyword that the table lacks is passed over without a
    // message.
    if (const flag_row *row = find_keyword(table, keyword)) *flags |= row->bit;
  });
  return 0;
}

}  // namespace vinfo
