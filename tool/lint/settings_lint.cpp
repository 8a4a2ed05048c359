/*
 * Replays the loader's reading of a settings file and reports what in it is skipped, ignored or
 * taken in an unexpected form. lint_settings feeds the pieces from read_line, in file order, to
 * one settings_checker, whose piece() splits them with the loader's parser and hands known keys to
 * check_value. That stores the value in report.effective first and then runs the checks for that
 * kind of key. last_set_ and the carriage-return counters build up over the whole file, so
 * finish() must come after the last piece; it is left out when the read fails or the file is too
 * large.
 */
#include "settings_lint.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include <interfaces/charset_registry.h>

#include "closest_keyword.hpp"
#include "keyword_tables.hpp"
#include "limits.hpp"
#include "settings_parser.hpp"

namespace volinfo_tool {
namespace {

using vinfo::info_key;

std::string quoted(std::string_view text) {
  return '"' + std::string(text) + '"';
}

// True for empty text too. CR and LF count as blank, so an empty line in a CR LF file is not taken
// for a setting without a colon.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string joined(const std::vector<const char *> &words) {
  std::string text;
  for (const char *word : words) text += (text.empty() ? "" : ", ") + std::string(word);
  return text;
}

// The hint for a keyword that is not in KNOWN.
std::string suggestion(std::string_view word, const std::vector<const char *> &known,
                       const char *what) {
  const keyword_guess guess = closest_keyword(word, known);
  // With no keyword close enough, the hint lists the whole of KNOWN instead.
  if (guess.keyword == nullptr) return std::string("known ") + what + ": " + joined(known);
  std::string hint = "did you mean " + std::string(guess.keyword) + "?";
  // Such a word looks right to its reader, so the hint adds why it still does not match.
  if (guess.differs_in_case_or_spaces_only) {
    hint += std::string(" ") + what + " are compared exactly, letter case and spaces included";
  }
  return hint;
}

// What people put between keywords instead of the one space the loader
// splits at.
constexpr char stray_separators[] = ",;|\t";

bool is_separator(char c) {
  // CR counts as a separator so that the line end of a CR LF file does not stick to the last word.
  // strchr would match a NUL as well, but the list comes from a C string and holds none.
  return c == ' ' || c == '\r' || std::strchr(stray_separators, c) != nullptr;
}

// The option list VALUE as it should have been written: each word as the
// keyword it stands for (in any letter case, or by a near miss), each
// followed by one space.
std::string fixed_option_list(std::string_view value, const vinfo::flag_row *table) {
  std::string fixed;
  std::string word;
  // Run at each separator and once at the end. For "a,b  a" with a and b in the table it takes
  // "a", "b", an empty word that it drops, and "a" again, which is already there: the result is "a
  // b ".
  const auto end_word = [&] {
    if (word.empty()) return;
    if (vinfo::find_keyword(table, word) == nullptr) {
      // Only words missing from the table are replaced. One with no near keyword stays as typed,
      // so the proposed list can still hold an unknown word.
      const keyword_guess guess = closest_keyword(word, keywords_in(table));
      if (guess.keyword != nullptr) word = guess.keyword;
    }
    // A keyword given twice is kept once.
    if ((' ' + fixed).find(' ' + word + ' ') == std::string::npos) fixed += word + ' ';
    word.clear();
  };
  for (const char c : value) {
    if (is_separator(c)) {
      end_word();
    } else {
      word += c;
    }
  }
  // The last word may have no separator after it and would be lost without this call.
  end_word();
  return fixed;
}

// C must be one of stray_separators: the default case stands for the tab, the only one not listed
// above it.
std::string separator_name(char c) {
  switch (c) {
    case ',': return "commas";
    case ';': return "semicolons";
    case '|': return "vertical bars";
    default: return "tabs";
  }
}

// The latest line that set a key, with its value as read. A carriage return at the end is kept,
// since check_codepage must test the name with it.
struct setting {
  unsigned line;
  std::string value;
};

// Follows the file piece by piece as the loader reads it.
class settings_checker {
 public:
  // Both are held by reference and must outlive the checker.
  settings_checker(finding_sink &sink, lint_report &report) : sink_(sink), report_(report) {}

  // One read of the loader: BYTES bytes of LINE, TEXT_LENGTH of them
  // before any NUL byte, from line NUMBER; CONTINUED when an earlier piece
  // of the same line came before it, CONTINUES when the line goes on.
  void piece(char *line, std::size_t bytes, std::size_t text_length, unsigned number,
             bool continued, bool continues);

  // Line NUMBER goes on beyond one read.
  void long_line(unsigned number) {
    // The text names the buffer size less one because a read keeps one byte for the terminating
    // NUL.
    add(number, "long-line",
        "line is longer than the " + std::to_string(vinfo::line_buffer_size - 1) +
            " bytes the loader reads at once; each further piece is parsed as a line of its own",
        "keep every setting on a line of less than " + std::to_string(vinfo::line_buffer_size) +
            " bytes");
  }

  // The checks that need the whole file.
  void finish();

  // The file is larger than the loader reads: its size is report.bytes
  // when SIZE_KNOWN, else more than the bound.
  void too_large(bool size_known);

 private:
  void add(unsigned line, std::string code, std::string message, std::string hint) {
    sink_.found({line, std::move(code), std::move(message), std::move(hint)});
  }

  void check_value(const vinfo::key_row &row, const char *key, char *value, unsigned line);
  void check_text(const char *key, std::string_view value, unsigned line);
  void check_port(const char *value, unsigned line);
  void check_options(const vinfo::key_row &row, const char *key, char *value, unsigned line);
  void check_casefold(unsigned line);
  void replaced(info_key key, const char *name, unsigned line, std::string value);
  void check_codepage(info_key key, const char *name, const char *role, const char *example);

  finding_sink &sink_;
  lint_report &report_;
  std::map<info_key, setting> last_set_;  // keys whose later line replaces the earlier
  unsigned carriage_returns_ = 0;         // values that end in one
  // Has a meaning only once carriage_returns_ is above 0.
  unsigned first_carriage_return_ = 0;
  // Limits the casefold conflict to one finding for the whole file.
  bool casefold_conflict_reported_ = false;
};

void settings_checker::piece(char *line, std::size_t bytes, std::size_t text_length,
                             unsigned number, bool continued, bool continues) {
  // The lengths differ only when a NUL lies inside the piece: "KEY:ab", a NUL, "cd" and a line
  // feed are 10 bytes with a text length of 6. Parsing goes on with the text before the NUL.
  if (text_length < bytes) {
    add(number, "nul-byte", "line holds a NUL byte; the loader ignores everything after it",
        "remove the NUL byte");
  }
  const std::string_view text(line, text_length);
  const vinfo::split_line_result split = vinfo::split_line(line, text_length);
  switch (split.kind) {
    case vinfo::line_kind::no_colon:
      // A piece of a long line is explained by the long-line finding.
      if (!continued && !continues && !is_blank(text)) {
        add(number, "missing-colon", "line has no colon, so the loader skips it",
            "write settings as KEY:value");
      }
      return;
    case vinfo::line_kind::empty_value:
      // This is "KEY:" at the very end of a file. With a line feed after the colon the value is an
      // empty text instead, which goes through check_value and is reported, where it matters, by
      // check_text.
      add(number, "empty-value",
          std::string(split.key) +
              ": is followed by nothing, not even a line end, so the loader skips the line",
          "write the value, or end the line with a line feed to set an empty text");
      return;
    case vinfo::line_kind::unknown_key:
      add(number, "unknown-key",
          "unknown key " + quoted(split.key) + "; the loader reports it and skips the line",
          suggestion(split.key, keywords_in(vinfo::info_options), "keys"));
      return;
    case vinfo::line_kind::known_key: check_value(*split.row, split.key, split.value, number);
  }
}

void settings_checker::check_value(const vinfo::key_row &row, const char *key, char *value,
                                   unsigned line) {
  // The lint's record takes each line exactly as the loader's does.
  std::string stored(value);
  // Stored before any check, because the outcome decides the version finding and check_casefold
  // reads the updated record. store_value takes a mutable buffer, so it gets a copy and VALUE
  // stays as read for the checks below.
  const vinfo::store_outcome outcome = vinfo::store_value(row, stored.data(), &report_.effective);

  const std::string_view text(value);
  if (!text.empty() && text.back() == '\r' && carriage_returns_++ == 0) {
    first_carriage_return_ = line;
  }
  // What set refuses to write, the lint reports where it was written by
  // hand: a control character other than the CR of a CR LF line end (which
  // has a finding of its own); in option lists the separator and keyword
  // findings tell it.
  const bool option_list =
      row.number == info_key::volume_opts || row.number == info_key::volcasefold;
  // Takes off one CR at most: of "ab" followed by two, the second is left and reported as 0x0D.
  const std::string_view without_cr =
      !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
  // For an option list the range is empty and the loop does nothing.
  for (const char c : option_list ? std::string_view() : without_cr) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for less than
    // 0x20, so UTF-8 text would be reported as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // "0x1F" and its NUL take five of the eight bytes.
      char shown[8];
      std::snprintf(shown, sizeof shown, "0x%02X", byte);
      add(line, "control-character",
          "the value of " + std::string(key) + " holds the control character " + shown +
              ", which becomes part of it",
          "remove it; volinfo set refuses such values");
      // One finding per value is enough, however many control characters follow.
      break;
    }
  }
  switch (row.number) {
    case info_key::adouble_ver:
      // A refused version is not passed to replaced(): the loader ignores the line, so an earlier
      // valid one still holds and must not be called overridden.
      if (outcome == vinfo::store_outcome::unknown_version) {
        add(line, "unknown-version",
            "unknown AppleDouble version " + quoted(text) +
                "; the loader reports it and ignores the line",
            "use v1, v2 or osx");
      } else {
        replaced(row.number, key, line, std::string(text));
      }
      return;
    case info_key::cnid_dbd_port:
      check_port(value, line);
      replaced(row.number, key, line, std::string(text));
      return;
    case info_key::volume_opts:
    // Option lists do not pass through replaced(), so a second line for the same key brings no
    // repeated-key finding.
    case info_key::volcasefold: check_options(row, key, value, line); return;
    default: check_text(key, text, line); replaced(row.number, key, line, std::string(text));
  }
}

// Gives at most one finding per value: for " x " only the leading space is named. A tab counts as
// a space here.
void settings_checker::check_text(const char *key, std::string_view value, unsigned line) {
  if (value.empty()) {
    add(line, "empty-value", std::string(key) + " is set to an empty text",
        "write a value, or remove the line");
    return;
  }
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  // Looking past the CR lets "x " be caught at a CR LF line end too. A value of a lone CR leaves
  // this view empty, hence the test before back() is called on it.
  const std::string_view without_cr =
      value.back() == '\r' ? value.substr(0, value.size() - 1) : value;
  if (is_space(value.front())) {
    add(line, "space-in-value",
        "the value of " + std::string(key) + " begins with a space, which becomes part of it",
        "remove the space after the colon");
  } else if (!without_cr.empty() && is_space(without_cr.back())) {
    add(line, "space-in-value",
        "the value of " + std::string(key) + " ends with a space, which becomes part of it",
        "remove the space at the end of the line");
  }
}

void settings_checker::check_port(const char *value, unsigned line) {
  const vinfo::decimal_result number = vinfo::read_decimal(value);
  const std::string shown = quoted(value);
  const std::string result = "; the port becomes " + std::to_string(number.value);
  // The first branch that fits wins: "x" has no digits, "70000x" is only out of range, and "4700x"
  // goes on after its number. "4700" followed by a CR passes, since finish() reports carriage
  // returns.
  if (!number.digits) {
    add(line, "port-no-digits", "CNIDDBDPORT value " + shown + " has no digits" + result,
        "write the port as a decimal number");
  } else if (number.clamped || number.value < 1 || number.value > 65535) {
    add(line, "port-out-of-range",
        "CNIDDBDPORT value " + shown + " is no TCP port" +
            (number.clamped ? ", and lies outside the 32-bit range" : "") + result,
        "TCP ports run from 1 to 65535");
  } else if (*number.end != '\0' && std::string_view(number.end) != "\r") {
    add(line, "port-trailing-garbage",
        "CNIDDBDPORT value " + shown + " goes on after its number with " + quoted(number.end) +
            ", which the loader ignores" + result,
        "write the port as digits alone");
  }
}

void settings_checker::check_options(const vinfo::key_row &row, const char *key, char *value,
                                     unsigned line) {
  // Copied before the walk below gets the mutable VALUE, so that the proposed line and the leading
  // space are judged from the text as read.
  const std::string list(value);
  // Only the two option-list keys come here, so anything but volume_opts is volcasefold.
  const vinfo::flag_row *table =
      row.number == info_key::volume_opts ? vinfo::vol_opt_names : vinfo::vol_opt_casefold;
  const std::string name(key);
  // Ready to paste, with the quotes making the needed space at the end visible.
  const std::string fixed_line = quoted(name + ":" + fixed_option_list(list, table));
  const bool space_after_colon = !list.empty() && list.front() == ' ';
  if (space_after_colon) {
    add(line, "space-after-colon",
        "the " + name + " list begins with a space, which makes an empty first keyword",
        "write the first keyword right after the colon: " + fixed_line);
  }
  bool empty_reported = false;
  bool separator_reported = false;
  // Returns true only when it has just added the finding. In "A,B C,D " the first word is
  // therefore reported for its comma, and the second falls through to the unknown-option finding.
  const auto report_separator = [&](std::string_view words) {
    const std::size_t at = words.find_first_of(stray_separators);
    if (separator_reported || at == std::string_view::npos) return false;
    separator_reported = true;
    add(line, "keyword-separator",
        "the " + name + " keywords are separated by " + separator_name(words[at]) +
            ", which the loader takes for part of a keyword",
        "separate the keywords by one space and end the list with one: " + fixed_line);
    return true;
  };
  bool first = true;
  const char *tail = vinfo::walk_option_list(value, [&](std::string_view keyword) {
    // The empty keyword made by a space right after the colon already has its finding. In " A  B "
    // the walk yields "", "A", "" and "B": the first is passed over here, the second empty one is
    // reported as two spaces in a row.
    const bool leading = first && space_after_colon;
    first = false;
    if (keyword.empty()) {
      if (!leading && !empty_reported) {
        add(line, "empty-keyword",
            "two spaces in a row in the " + name + " list make an empty keyword, which is skipped",
            "separate keywords by one space: " + fixed_line);
      }
      empty_reported = empty_reported || !leading;
    } else if (vinfo::find_keyword(table, keyword) == nullptr && !report_separator(keyword)) {
      add(line, "unknown-option", "unknown " + name + " keyword " + quoted(keyword) + " is ignored",
          suggestion(keyword, keywords_in(table), "keywords"));
    }
  });
  // The walk hands over only keywords that a space ends and returns what is left. "A B " leaves
  // nothing and "A B" leaves "B"; a lone CR is just the line end.
  const std::string_view rest(tail);
  if (!rest.empty() && rest != "\r") {
    const std::string_view keyword = rest.back() == '\r' ? rest.substr(0, rest.size() - 1) : rest;
    // The result is not needed: a tail such as "A,B" has both faults, the comma and the missing
    // space, and gets both findings.
    report_separator(keyword);
    add(line, "option-without-space",
        "the last " + name + " keyword " + quoted(keyword) +
            " has no space after it, so the loader never looks it up",
        "end the list with a space: " + fixed_line);
  }
  // Must follow store_value, which has already put this line's flags into the record.
  if (row.number == info_key::volcasefold) check_casefold(line);
}

void settings_checker::check_casefold(unsigned line) {
  const std::uint32_t folds = report_.effective.casefold;
  const auto both = [folds](std::uint32_t a, std::uint32_t b) {
    return (folds & a) != 0 && (folds & b) != 0;
  };
  // Tested before looking for a pair, so that later VOLCASEFOLD lines do not repeat the finding.
  if (casefold_conflict_reported_) return;
  // When both pairs conflict, only the first is named.
  const char *pair =
      both(VOL_CASEFOLD_MTOULOWER, VOL_CASEFOLD_MTOUUPPER)   ? "MTOULOWER and MTOUUPPER"
      : both(VOL_CASEFOLD_UTOMUPPER, VOL_CASEFOLD_UTOMLOWER) ? "UTOMUPPER and UTOMLOWER"
                                                             : nullptr;
  if (pair == nullptr) return;
  casefold_conflict_reported_ = true;
  add(line, "casefold-conflict",
      std::string("VOLCASEFOLD asks for ") + pair +
          ": names cannot be folded to lower and to upper case at once",
      "keep one keyword of the pair");
}

void settings_checker::replaced(info_key key, const char *name, unsigned line, std::string value) {
  // try_emplace leaves an existing entry alone, so EARLIER still holds the previous line and
  // value, which the finding needs.
  auto [earlier, first] = last_set_.try_emplace(key, setting{line, value});
  if (first) return;
  add(earlier->second.line, "repeated-key",
      std::string(name) + " is set again on line " + std::to_string(line) +
          ", which wins; this line has no effect",
      "remove one of the two lines");
  earlier->second = setting{line, std::move(value)};
}

void settings_checker::check_codepage(info_key key, const char *name, const char *role,
                                      const char *example) {
  // last_set_ holds the winning line for the key, so an earlier bad name that was replaced is not
  // tested.
  const auto set = last_set_.find(key);
  if (set == last_set_.end()) {
    add(0, "missing-codepage",
        std::string("no ") + name + " line: the " + role +
            " codepage is absent, so registering the volume's codepages fails",
        std::string("add a line such as ") + name + ":" + example);
  } else if (add_charset(set->second.value.c_str()) == -1) {
    const std::string &value = set->second.value;
    // A value may have both faults; the CR is named first, as it comes from how the file was saved
    // and not from this one line.
    const bool has_cr = value.find('\r') != std::string::npos;
    const bool has_space = value.find_first_of(" \t") != std::string::npos;
    add(set->second.line, "rejected-codepage",
        "the charset registry refuses " + quoted(value) + " as the " + role +
            " codepage, so registering the volume's codepages fails",
        has_cr      ? "save the file with Unix line ends, so that no carriage return ends the name"
        : has_space ? "remove the spaces around the name"
                    : "use a name that iconv converts, such as UTF8 or MAC_ROMAN");
  }
}

void settings_checker::finish() {
  check_codepage(info_key::mac_charset, "MAC_CHARSET", "Mac", "MAC_ROMAN");
  check_codepage(info_key::vol_charset, "VOL_CHARSET", "volume", "UTF8");
  // Reported once for the file, as a CR LF file would otherwise bring the same finding for every
  // setting. The count covers values of known keys, not all lines.
  if (carriage_returns_ != 0) {
    add(0, "carriage-return",
        std::to_string(carriage_returns_) + (carriage_returns_ == 1 ? " line ends" : " lines end") +
            " in CR LF (the first is line " + std::to_string(first_carriage_return_) +
            "); the carriage return becomes part of each value",
        "save the file with Unix line ends (LF, not CR LF)");
  }
}

void settings_checker::too_large(bool size_known) {
  // With the size known the text reads "holds N bytes, more than the M the loader reads", else
  // "holds more than M bytes, the most the loader reads".
  add(0, "too-large",
      std::string("the file holds ") + (size_known ? "" : "more than ") +
          std::to_string(size_known ? report_.bytes : vinfo::max_settings_size) + " bytes" +
          (size_known ? ", more than the " + std::to_string(vinfo::max_settings_size) : "") +
          (size_known ? " the loader reads" : ", the most the loader reads") +
          ": it refuses the file and the load fails",
      "keep the settings file small; real ones hold a few hundred bytes");
}

}  // namespace

// True means that the file was judged, even if only as too large; false means that it could not be
// looked at, with the reason in errno.
bool lint_settings(vinfo::settings_file &file, finding_sink &sink, lint_report &report,
                   const vinfo::lock_taker &lock) {
  struct stat status {};
  if (!file.is_open() || fstat(file.descriptor(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) {
    // A directory can be opened for reading, so errno has to be set by hand here.
    errno = EISDIR;
    return false;
  }
  settings_checker checker(sink, report);
  // The loader refuses a file larger than it reads, at once when its size
  // says so: so does the lint, without reading it.
  if (S_ISREG(status.st_mode) && status.st_size > vinfo::max_settings_size) {
    // Nothing is read on this path, so the size stands in for the count of bytes read, and
    // too_large() prints it.
    report.bytes = status.st_size;
    checker.too_large(true);
    return true;
  }
  // A regular file is read under the loader's lock; a pipe has none.
  if (S_ISREG(status.st_mode) && !lock.take(file, lock.context)) return false;

  // The loader's own buffer size, so that a long line breaks into pieces at the same places.
  char line[vinfo::line_buffer_size];
  unsigned number = 1;
  bool continued = false;      // the next piece belongs to the line before
  bool long_reported = false;  // for the current line
  for (std::size_t bytes; (bytes = file.read_line(line, sizeof line)) != 0;) {
    // Known only when a second piece arrives, and reported once per line. With a 10-byte buffer, a
    // line of 20 bytes comes as pieces of 9, 9 and 2, all under the same number.
    if (continued && !long_reported) {
      checker.long_line(number);
      long_reported = true;
    }
    const bool ends_line = line[bytes - 1] == '\n';
    // A last line without a line feed also lacks the line end, but does not fill the buffer, so it
    // is not taken as going on.
    const bool fills_buffer = bytes == sizeof line - 1;
    checker.piece(line, bytes, std::strlen(line), number, continued, !ends_line && fills_buffer);
    continued = !ends_line;
    if (ends_line) {
      // Counts line feeds, not pieces, so that findings carry the numbers an editor shows.
      ++number;
      long_reported = false;
    }
  }
  report.bytes = file.bytes_read();
  file.unlock();
  // The bound can also be met while reading, as with a pipe, whose size is not known beforehand.
  // finish() is skipped because keys may lie in the unread part.
  if (file.read_error() == EFBIG) {
    checker.too_large(false);
    return true;
  }
  if (file.read_error() != 0) {
    // Put back from the file object, since unlock() ran after the read and may have changed errno.
    errno = file.read_error();
    return false;
  }
  checker.finish();
  return true;
}

bool lint_settings_file(const char *file_name, finding_sink &sink, lint_report &report) {
  vinfo::settings_file file(open(file_name, vinfo::settings_file::open_flags));
  struct stat status {};
  if (!file.is_open() || fstat(file.descriptor(), &status) != 0) return false;
  // Stricter than lint_settings, which also accepts a pipe that the caller has opened.
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return lint_settings(file, sink, report, vinfo::loader_lock_wait);
}

}  // namespace volinfo_tool
