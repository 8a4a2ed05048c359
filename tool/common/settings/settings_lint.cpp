/*
 * Reads settings piece by piece with the loader's own walk and turns what the loader would skip,
 * ignore or take literally into findings for a sink. Linting a file or a text comes down to one
 * settings_checker, which gets the pieces in file order and then one call of finish. On the way it
 * stores the values in the report's record with the loader's store_value, so the checks for
 * conflicting keywords and for codepages look at that record. Line numbers and report-once flags
 * carry over between pieces, so a checker serves one walk.
 */
#include "common/settings/settings_lint.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include <interfaces/charset_registry.h>

#include "common/closest_keyword.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/record_format.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_settings.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {
namespace {

std::string quoted(std::string_view text) {
  return '"' + std::string(text) + '"';
}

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
  if (guess.keyword == nullptr) return std::string("known ") + what + ": " + joined(known);
  std::string hint = "did you mean " + std::string(guess.keyword) + "?";
  if (guess.differs_in_case_or_spaces_only) {
    hint += std::string(" ") + what + " are compared exactly, letter case and spaces included";
  }
  return hint;
}

// What people put between keywords instead of the one space the loader
// splits at.
constexpr char stray_separators[] = ",;|\t";

// The space and the CR are tested apart because stray_separators also serves to find separators
// worth a finding, and those two are not. strchr finds the terminating NUL as well, so a NUL byte
// counts as a separator.
bool is_separator(char c) {
  return c == ' ' || c == '\r' || std::strchr(stray_separators, c) != nullptr;
}

// The option list VALUE as it should have been written: each word as the
// keyword it stands for (in any letter case, or by a near miss), each
// followed by one space.
std::string fixed_option_list(std::string_view value, const vinfo::flag_row *table) {
  // Words are compared whole, by the spaces around them: with "ab " in FIXED, the word "b" is
  // sought as " b " in " ab " and not found, so it is added. A word that resembles no keyword is
  // kept as written.
  std::string fixed;
  std::string word;
  const auto end_word = [&] {
    if (word.empty()) return;
    if (vinfo::find_keyword(table, word) == nullptr) {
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
  end_word();
  return fixed;
}

std::string separator_name(char c) {
  switch (c) {
    case ',': return "commas";
    case ';': return "semicolons";
    case '|': return "vertical bars";
    default: return "tabs";
  }
}

// Follows the file piece by piece as the loader reads it.
class settings_checker {
 public:
  settings_checker(finding_sink &sink, lint_report &report) : sink_(sink), report_(report) {}

  // One piece of the walk over the file.
  void piece(const vinfo::settings_piece &piece);

  // The checks that need the whole file; with ABOUT_OTHER_LINES those
  // that only other lines could mend (a missing codepage) as well.
  void finish(bool about_other_lines);

  // The file is larger than the loader reads: its size is report.bytes
  // when SIZE_KNOWN, else more than the bound.
  void too_large(bool size_known);

 private:
  void add(unsigned line, lint_id code, std::string message, std::string hint) {
    sink_.found({line, lint_name(code), std::move(message), std::move(hint)});
  }

  void long_line(unsigned number);
  void check_value(const vinfo::settings_piece &piece);
  void check_text(const char *key, std::string_view value, unsigned line);
  void check_number(const vinfo::key_row &row, const char *value, unsigned line);
  void check_options(const vinfo::key_row &row, const char *key, char *value, unsigned line);
  void check_conflicts(const vinfo::key_row &row, unsigned line);
  void check_codepage(const vinfo::key_row &row, bool about_other_lines);

  finding_sink &sink_;
  lint_report &report_;
  vinfo::setting_lines set_by_;    // the line that set each key, as the loader stores them
  bool long_reported_ = false;     // for the line being read
  unsigned carriage_returns_ = 0;  // values that end in one
  unsigned first_carriage_return_ = 0;
  bool conflict_reported_[vinfo::key_count] = {};
};

void settings_checker::long_line(unsigned number) {
  add(number, lint_id::long_line,
      "line is longer than the " + std::to_string(vinfo::line_buffer_size - 1) +
          " bytes the loader reads at once; each further piece is parsed as a line of its own",
      "keep every setting on a line of less than " + std::to_string(vinfo::line_buffer_size) +
          " bytes");
}

void settings_checker::piece(const vinfo::settings_piece &piece) {
  // A line cut into four pieces gets one finding, at its second piece: the flag stays set for the
  // third and fourth and is cleared when a new line begins.
  if (!piece.continued) {
    long_reported_ = false;
  } else if (!long_reported_) {
    long_line(piece.line);
    long_reported_ = true;
  }
  const unsigned number = piece.line;
  // The text ends at the first NUL, so it is shorter than the bytes read when there is one. What
  // stands before the NUL is still parsed and checked below.
  if (piece.text_length < piece.bytes) {
    add(number, lint_id::nul_byte, "line holds a NUL byte; the loader ignores everything after it",
        "remove the NUL byte");
  }
  const vinfo::split_line_result &split = piece.split;
  switch (split.kind) {
    case vinfo::line_kind::no_colon: {
      // A piece of a long line is explained by the long-line finding.
      const bool continues = !piece.ends_line && piece.fills_buffer;
      // A last line without a line feed still gets the finding when it is shorter than the buffer,
      // since only a full buffer means that more of the line follows. Blank lines pass in silence.
      if (!piece.continued && !continues && !is_blank(piece.text)) {
        add(number, lint_id::missing_colon, "line has no colon, so the loader skips it",
            "write settings as KEY:value");
      }
      return;
    }
    // KEY: at the very end of the file comes here. With a line feed after the colon, a text key
    // goes on to check_text with an empty value and is reported there.
    case vinfo::line_kind::empty_value:
      add(number, lint_id::empty_value,
          std::string(split.key) +
              ": is followed by nothing, not even a line end, so the loader skips the line",
          "write the value, or end the line with a line feed to set an empty text");
      return;
    case vinfo::line_kind::unknown_key:
      add(number, lint_id::unknown_key,
          "unknown key " + quoted(split.key) + "; the loader reports it and skips the line",
          suggestion(split.key, keywords_in(vinfo::info_options), "keys"));
      return;
    case vinfo::line_kind::known_key: check_value(piece);
  }
}

void settings_checker::check_value(const vinfo::settings_piece &piece) {
  const vinfo::key_row &row = *piece.split.row;
  const char *key = piece.split.key;
  char *value = piece.split.value;
  const unsigned line = piece.line;
  // The lint's record takes each line exactly as the loader's does.
  std::string stored(value);
  // store_value takes a writable buffer, so it gets a copy and the checks below see the value as
  // written. It must run before them, because check_conflicts reads the keyword bits from the
  // record.
  const vinfo::store_outcome outcome = vinfo::store_value(row, stored.data(), &report_.effective);
  const std::string_view text(value);
  if (!text.empty() && text.back() == '\r' && carriage_returns_++ == 0) {
    first_carriage_return_ = line;
  }
  // What set refuses to write, the lint reports where it was written by
  // hand: a control character other than the CR of a CR LF line end (which
  // has a finding of its own); in option lists the separator and keyword
  // findings tell it.
  const bool option_list = row.kind == vinfo::value_kind::option_list;
  const std::string_view without_cr =
      !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
  for (const char c : option_list ? std::string_view() : without_cr) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, because a plain char may be signed and bytes from 0x80 up would then
    // be less than 0x20. A tab is caught too and shown as 0x09.
    if (byte < 0x20 || byte == 0x7f) {
      char shown[8];
      std::snprintf(shown, sizeof shown, "0x%02X", byte);
      add(line, lint_id::control_character,
          "the value of " + std::string(key) + " holds the control character " + shown +
              ", which becomes part of it",
          "remove it; volinfo set refuses such values");
      break;
    }
  }
  switch (row.kind) {
    case vinfo::value_kind::adouble_version:
      if (outcome == vinfo::store_outcome::unknown_version) {
        add(line, lint_id::unknown_version,
            "unknown AppleDouble version " + quoted(text) +
                "; the loader reports it and ignores the line",
            "use " + adouble_version_names());
      }
      break;
    case vinfo::value_kind::port: check_number(row, value, line); break;
    case vinfo::value_kind::option_list: check_options(row, key, value, line); break;
    case vinfo::value_kind::text:
    case vinfo::value_kind::codepage: check_text(key, text, line); break;
  }
  // A line that the loader does not store overrides nothing, so it must not be noted as the one
  // that set the key.
  if (outcome != vinfo::store_outcome::stored) return;
  if (const unsigned earlier = set_by_.note(piece)) {
    add(earlier, lint_id::repeated_key,
        std::string(key) + " is set again on line " + std::to_string(line) +
            ", which wins; this line has no effect",
        "remove one of the two lines");
  }
}

void settings_checker::check_text(const char *key, std::string_view value, unsigned line) {
  // Comes first because front and back may not be called on an empty view.
  if (value.empty()) {
    add(line, lint_id::empty_value, std::string(key) + " is set to an empty text",
        "write a value, or remove the line");
    return;
  }
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  const std::string_view without_cr =
      value.back() == '\r' ? value.substr(0, value.size() - 1) : value;
  // A tab counts as a space here. For a value that is just a CR, without_cr is empty, hence the
  // test before back in the second case.
  if (is_space(value.front())) {
    add(line, lint_id::space_in_value,
        "the value of " + std::string(key) + " begins with a space, which becomes part of it",
        "remove the space after the colon");
  } else if (!without_cr.empty() && is_space(without_cr.back())) {
    add(line, lint_id::space_in_value,
        "the value of " + std::string(key) + " ends with a space, which becomes part of it",
        "remove the space at the end of the line");
  }
}

void settings_checker::check_number(const vinfo::key_row &row, const char *value, unsigned line) {
  // The row of a port must have a range, as it is used without a test for null. The first case
  // that fits is told alone: with a range of 1 to 65535, "70000x" is reported as out of range and
  // its x is not mentioned.
  const vinfo::decimal_result number = vinfo::read_decimal(value);
  const vinfo::number_range &range = *row.range;
  const std::string shown = std::string(row.keyword) + " value " + quoted(value);
  const std::string result = "; the port becomes " + std::to_string(number.value);
  if (!number.digits) {
    add(line, lint_id::port_no_digits, shown + " has no digits" + result,
        "write the port as a decimal number");
  } else if (number.clamped || number.value < range.least || number.value > range.most) {
    add(line, lint_id::port_out_of_range,
        shown + " is no TCP port" + (number.clamped ? ", and lies outside the 32-bit range" : "") +
            result,
        std::string(range.unit) + " run from " + std::to_string(range.least) + " to " +
            std::to_string(range.most));
  } else if (*number.end != '\0' && std::string_view(number.end) != "\r") {
    // END points at the first character that was not read. A lone CR there is let pass, as finish
    // tells it: "8080\r" gives no finding here, "8080 " does.
    add(line, lint_id::port_trailing_garbage,
        shown + " goes on after its number with " + quoted(number.end) +
            ", which the loader ignores" + result,
        "write the port as digits alone");
  }
}

void settings_checker::check_options(const vinfo::key_row &row, const char *key, char *value,
                                     unsigned line) {
  // The copy is taken before walk_option_list gets the writable VALUE. For key K and the value
  // "a,b", with a and b keywords, the line shown in the hints is "K:a b ".
  const std::string list(value);
  const vinfo::flag_row *table = row.keywords;
  const std::string name(key);
  const std::string fixed_line = quoted(name + ":" + fixed_option_list(list, table));
  const bool space_after_colon = !list.empty() && list.front() == ' ';
  if (space_after_colon) {
    add(line, lint_id::space_after_colon,
        "the " + name + " list begins with a space, which makes an empty first keyword",
        "write the first keyword right after the colon: " + fixed_line);
  }
  bool empty_reported = false;
  bool separator_reported = false;
  const auto report_separator = [&](std::string_view words) {
    const std::size_t at = words.find_first_of(stray_separators);
    if (separator_reported || at == std::string_view::npos) return false;
    separator_reported = true;
    add(line, lint_id::keyword_separator,
        "the " + name + " keywords are separated by " + separator_name(words[at]) +
            ", which the loader takes for part of a keyword",
        "separate the keywords by one space and end the list with one: " + fixed_line);
    return true;
  };
  // Each word that is no keyword, also between stray separators: the
  // hint's list would turn a near miss into the keyword it resembles, and
  // that must not pass unsaid.
  const auto report_unknown = [&](std::string_view words) {
    // In "ab,cd" the words run from 0 to 2 and from 3 to 5; START then becomes 6, past the size of
    // 5, and the loop ends. Empty words between or after separators are skipped.
    std::size_t start = 0;
    while (start <= words.size()) {
      const std::size_t end = std::min(words.find_first_of(stray_separators, start), words.size());
      const std::string_view word = words.substr(start, end - start);
      if (!word.empty() && vinfo::find_keyword(table, word) == nullptr) {
        add(line, lint_id::unknown_option,
            "unknown " + name + " keyword " + quoted(word) + " is ignored",
            suggestion(word, keywords_in(table), "keywords"));
      }
      start = end + 1;
    }
  };
  bool first = true;
  // The walk hands over the keywords that have a space after them and returns what follows the
  // last space. For " a  b " that is an empty first keyword, already told above, then a, an empty
  // one that is reported, and b; the tail is empty.
  const char *tail = vinfo::walk_option_list(value, [&](std::string_view keyword) {
    const bool leading = first && space_after_colon;
    first = false;
    if (keyword.empty()) {
      if (!leading && !empty_reported) {
        add(line, lint_id::empty_keyword,
            "two spaces in a row in the " + name + " list make an empty keyword, which is skipped",
            "separate keywords by one space: " + fixed_line);
      }
      empty_reported = empty_reported || !leading;
    } else if (vinfo::find_keyword(table, keyword) == nullptr) {
      report_separator(keyword);
      report_unknown(keyword);
    }
  });
  const std::string_view rest(tail);
  // After a list that ends with its space the tail is empty, or just the CR of a CR LF line end.
  // Anything else gets a finding even if it is a proper keyword, because the loader does not look
  // it up.
  if (!rest.empty() && rest != "\r") {
    const std::string_view keyword = rest.back() == '\r' ? rest.substr(0, rest.size() - 1) : rest;
    report_separator(keyword);
    add(line, lint_id::option_without_space,
        "the last " + name + " keyword " + quoted(keyword) +
            " has no space after it, so the loader never looks it up",
        "end the list with a space: " + fixed_line);
    report_unknown(keyword);
  }
  if (row.conflicts != nullptr) check_conflicts(row, line);
}

// Pairs of keywords in effect so far, from every line of the key, that
// contradict each other; the first is reported once.
void settings_checker::check_conflicts(const vinfo::key_row &row, unsigned line) {
  // A reference, so that setting it both ends the loop and stops the later lines of this key.
  bool &reported = conflict_reported_[static_cast<std::size_t>(row.number)];
  const std::uint32_t word = report_.effective.*row.flag_word;
  for (const vinfo::keyword_conflict *pair = row.conflicts; pair->reason != nullptr && !reported;
       ++pair) {
    if ((word & pair->first) == 0 || (word & pair->second) == 0) continue;
    reported = true;
    // The first keyword of each half is named without a test, so the table must have one for the
    // bits of each pair.
    add(line, lint_id::casefold_conflict,
        std::string(row.keyword) + " asks for " + keywords_of(pair->first, row.keywords)[0] +
            " and " + keywords_of(pair->second, row.keywords)[0] + ": " + pair->reason,
        "keep one keyword of the pair");
  }
}

void settings_checker::check_codepage(const vinfo::key_row &row, bool about_other_lines) {
  const char *value = report_.effective.*row.text;
  const char *role = row.codepage->name;
  const char *example = row.codepage->example;
  const unsigned line = set_by_.last(row.number);
  // Zero means that no line has set the key. Lines about to be written are not blamed for that, as
  // the file may set it elsewhere.
  if (line == 0) {
    if (!about_other_lines) return;
    add(0, lint_id::missing_codepage,
        std::string("no ") + row.keyword + " line: the " + role +
            " codepage is absent, so registering the volume's codepages fails",
        std::string("add a line such as ") + row.keyword + ":" + example);
  } else if (add_charset(value) == -1) {
    // The CR comes first in the choice of hint: a refused "UTF8 \r" is told about line ends, a
    // refused "UTF8 " about spaces, and a name with neither about the name itself.
    const std::string_view text(value);
    const bool has_cr = text.find('\r') != std::string_view::npos;
    const bool has_space = text.find_first_of(" \t") != std::string_view::npos;
    add(line, lint_id::rejected_codepage,
        "the charset registry refuses " + quoted(text) + " as the " + role +
            " codepage, so registering the volume's codepages fails",
        has_cr      ? "save the file with Unix line ends, so that no carriage return ends the name"
        : has_space ? "remove the spaces around the name"
                    : "use a name that iconv converts, such as UTF8 or MAC_ROMAN");
  }
}

void settings_checker::finish(bool about_other_lines) {
  // Runs after the last piece, because a later line may still replace a codepage. A row with a
  // null keyword ends the table.
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (row->codepage != nullptr) check_codepage(*row, about_other_lines);
  }
  if (carriage_returns_ != 0) {
    add(0, lint_id::carriage_return,
        std::to_string(carriage_returns_) + (carriage_returns_ == 1 ? " line ends" : " lines end") +
            " in CR LF (the first is line " + std::to_string(first_carriage_return_) +
            "); the carriage return becomes part of each value",
        "save the file with Unix line ends (LF, not CR LF)");
  }
}

void settings_checker::too_large(bool size_known) {
  // With SIZE_KNOWN, report.bytes must be set before the call. For a bound of 8192 the text is
  // then "holds 9000 bytes, more than the 8192 the loader reads", and otherwise "holds more than
  // 8192 bytes, the most the loader reads".
  add(0, lint_id::too_large,
      std::string("the file holds ") + (size_known ? "" : "more than ") +
          std::to_string(size_known ? report_.bytes : vinfo::max_settings_size) + " bytes" +
          (size_known ? ", more than the " + std::to_string(vinfo::max_settings_size) : "") +
          (size_known ? " the loader reads" : ", the most the loader reads") +
          ": it refuses the file and the load fails",
      "keep the settings file small; real ones hold a few hundred bytes");
}

}  // namespace

bool lint_settings(vinfo::settings_file &file, finding_sink &sink, lint_report &report,
                   const vinfo::lock_taker &lock) {
  struct stat status {};
  if (!file.is_open() || fstat(file.descriptor(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) {
    // No call has failed here, so errno is set by hand for the caller.
    errno = EISDIR;
    return false;
  }
  settings_checker checker(sink, report);
  // The loader refuses a file larger than it reads, at once when its size
  // says so: so does the lint, without reading it.
  if (S_ISREG(status.st_mode) && status.st_size > vinfo::max_settings_size) {
    report.bytes = status.st_size;
    checker.too_large(true);
    return true;
  }
  // A regular file is read under the loader's lock; a pipe has none.
  if (S_ISREG(status.st_mode) && !lock.take(file, lock.context)) return false;

  vinfo::walk_settings(file,
                       [&checker](const vinfo::settings_piece &piece) { checker.piece(piece); });
  // The count comes from the reader and not from fstat, because a pipe tells no size beforehand.
  // The lock is let go before finish, which no longer needs the file.
  report.bytes = file.bytes_read();
  file.unlock();
  // The size of a pipe is not known in advance, so there the bound shows as EFBIG from the
  // reading.
  if (file.read_error() == EFBIG) {
    checker.too_large(false);
    return true;
  }
  if (file.read_error() != 0) {
    // finish is left out here: a codepage that seems missing may stand in the part that was not
    // read. errno is set from the saved error, because unlock came in between.
    report.read_error = file.read_error();
    errno = file.read_error();
    return false;
  }
  checker.finish(true);
  return true;
}

bool lint_settings_file(const char *file_name, finding_sink &sink, lint_report &report) {
  vinfo::settings_file file(open(file_name, vinfo::settings_file::open_flags));
  struct stat status {};
  if (!file.is_open() || fstat(file.descriptor(), &status) != 0) return false;
  // Stricter than lint_settings, which also reads pipes: here anything but a regular file is
  // refused, with errno set by hand.
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return lint_settings(file, sink, report, vinfo::loader_lock_wait);
}

std::vector<finding> lint_written_lines(std::string_view text) {
  finding_list findings;
  lint_report report;
  settings_checker checker(findings, report);
  vinfo::walk_settings(text,
                       [&checker](const vinfo::settings_piece &piece) { checker.piece(piece); });
  checker.finish(false);
  // A plain return would copy the member, so the move is spelled out. The findings hold their own
  // strings and outlive the report.
  return std::move(findings.findings);
}

void lint_readers(int file, const std::string &shown, finding_sink &sink) {
  struct stat status {};
  // A file that cannot be examined or is not a regular one is passed over in silence. The mode
  // 0644 shares 0044 with the mask and gets the finding; 0600 shares nothing.
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_mode & (S_IRGRP | S_IROTH)) == 0) {
    return;
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  sink.found({0, lint_name(lint_id::readable_by_others),
              std::string("users other than its owner may read it (mode ") + mode +
                  "), and so hold its read lock for as long as they like, which keeps "
                  "volinfo set, unset and lint --fix waiting",
              "make it its owner's alone: chmod 600 " + shown});
}

bool lint_text(const std::string &content, finding_sink &sink, lint_report &report) {
  // A file in memory gives lint_settings a real descriptor to fstat, lock and read, so that a text
  // goes through the same steps as a file.
  const int fd = memfd_create("settings", MFD_CLOEXEC);
  if (fd < 0) return false;
  // A short write counts as a failure. Writing leaves the offset at the end, so without the seek
  // the walk would find nothing to read.
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return false;
  }
  vinfo::settings_file file(fd);
  return lint_settings(file, sink, report, vinfo::loader_lock_wait);
}

bool line_is_sound(const std::string &key, const std::string &value) {
  // The line feed is needed: without it an empty VALUE would be taken for a key followed by
  // nothing. One finding is enough to refuse the line, whatever its severity.
  const std::vector<finding> findings = lint_written_lines(key + ":" + value + "\n");
  for (const finding &found : findings) {
    tool_error("cannot set %s: %s (%s); %s\n", escaped(key).c_str(), escaped(found.message).c_str(),
               found.code.c_str(), escaped(found.hint).c_str());
  }
  return findings.empty();
}

}  // namespace volinfo_tool
