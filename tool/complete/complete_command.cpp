/*
 * Works out what may stand at the last word of a command line and prints it for the shell.
 * complete_words offers command names itself, or passes the words after a command to
 * offer_for_command, which replays the earlier ones to learn whether an option's value, an option
 * or an operand comes next. The choice goes to offer_values or offer_operand, and all of them
 * collect into one offer object. It filters words by what was typed and is printed once at the
 * end.
 */
#include "complete/complete_command.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/colour.hpp"
#include "common/commands.hpp"
#include "common/key_table.hpp"
#include "common/lint_codes.hpp"
#include "common/option_table.hpp"
#include "common/record_fields.hpp"

namespace volinfo_tool {
namespace {

// What is offered: the words that begin with what is typed, or names the
// shell finds.
class offer {
 public:
  explicit offer(std::string typed) : typed_(std::move(typed)) {}

  void word(const std::string &word, const char *what = nullptr) {
    // Tests the prefix at position 0 only; an empty typed word lets every word through. The
    // comparison is with the whole word typed, so a value offered after "--format=" must carry
    // that prefix too.
    if (word.rfind(typed_, 0) != 0) return;
    lines_ += word + (what != nullptr ? std::string("\t") + what : "") + "\n";
  }
  void files() { kind_ = "files"; }
  void directories() { kind_ = "dirs"; }

  // Only "words" begins with a "w", so collected lines are left out once files or directories are
  // offered.
  void print() const { std::printf("%s\n%s", kind_, kind_[0] == 'w' ? lines_.c_str() : ""); }

 private:
  std::string typed_;
  const char *kind_ = "words";
  std::string lines_;
};

const option_row *row_named(const std::vector<option_row> &rows, const std::string &name) {
  for (const option_row &row : rows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

const option_row *row_lettered(const std::vector<option_row> &rows, char letter) {
  for (const option_row &row : rows) {
    // Letter 0 marks an option that has no short form.
    if (row.letter != 0 && row.letter == letter) return &row;
  }
  return nullptr;
}

// The values of ROW, each after PREFIX ("--format=", or empty); TYPED is
// the value typed so far.
void offer_values(const option_row &row, const std::string &prefix, const std::string &typed,
                  offer &offered) {
  switch (row.completes) {
    case value_completion::none: return;
    case value_completion::files: offered.files(); return;
    case value_completion::choices: {
      const std::string choices = row.value;
      for (std::size_t at = 0; at <= choices.size();) {
        // The last choice has no bar after it, so the end of the text stands in. For "a|b" the
        // first round offers "a" and moves to 2, the second offers "b" and moves to 4, past the
        // size of 3, which ends the loop.
        const std::size_t bar = std::min(choices.find('|', at), choices.size());
        offered.word(prefix + choices.substr(at, bar - at));
        at = bar + 1;
      }
      return;
    }
    case value_completion::colour_modes:
      for (const char *mode : colour_mode_names) offered.word(prefix + mode);
      return;
    case value_completion::record_fields:
      for (const record_field &field : record_fields()) offered.word(prefix + field.name);
      return;
    case value_completion::severities:
      for (const char *severity : severity_names) offered.word(prefix + severity);
      return;
    case value_completion::lint_code_list: {
      // A list: the code after the last comma, behind codes already typed
      // (and only known ones: nothing typed is offered back unread).
      const std::size_t comma = typed.rfind(',');
      // The comma stays with the codes before it: "A,B,c" gives "A,B,". The loop below therefore
      // finds a comma after each code, and the words offered continue the list as typed.
      const std::string typed_codes = comma == std::string::npos ? "" : typed.substr(0, comma + 1);
      for (std::size_t at = 0; at < typed_codes.size();) {
        const std::size_t end = typed_codes.find(',', at);
        if (!is_lint_code(std::string_view(typed_codes).substr(at, end - at))) return;
        at = end + 1;
      }
      const std::string done = prefix + typed_codes;
      for (const lint_code *code = lint_codes; code->code != nullptr; ++code) {
        offered.word(done + code->code);
      }
      return;
    }
  }
}

// What the operand at INDEX among OPERANDS (those typed before it) takes.
void offer_operand(const command_syntax &syntax, const std::vector<std::string> &operands,
                   offer &offered) {
  std::size_t index = operands.size();
  for (const operand_row &row : syntax.operands) {
    // INDEX counts down through the rows that are already full. With rows taking 1, 1 and any
    // number, two operands typed before make it 2, then 1, then 0, and the third row is chosen.
    // When all rows are full, nothing is offered.
    if (row.most != any_number && index >= row.most) {
      index -= row.most;
      continue;
    }
    switch (row.completes) {
      case operand_completion::paths: offered.files(); return;
      case operand_completion::directories: offered.directories(); return;
      case operand_completion::keys:
        for (const vinfo::key_row *key = vinfo::info_options; key->keyword != nullptr; ++key) {
          offered.word(key->keyword);
        }
        return;
      case operand_completion::key_values: {
        // The KEY is the operand before the values.
        const vinfo::key_row *key = operands.size() >= 2 ? find_key(operands[1]) : nullptr;
        if (key == nullptr) return;
        // A key without keywords has a null table; otherwise a null keyword ends it.
        for (const vinfo::flag_row *flag = key->keywords; flag != nullptr && flag->keyword;
             ++flag) {
          offered.word(flag->keyword);
        }
        if (key->kind == vinfo::value_kind::adouble_version) {
          for (const vinfo::adouble_row &version : vinfo::adouble_versions) {
            offered.word(version.keyword);
          }
        }
        return;
      }
      case operand_completion::policy_actions:
        if (operands.empty()) {
          offered.word("check");
          offered.word("show");
        } else {
          offered.files();
        }
        return;
    }
  }
}

// The words after the command's name, the last being completed.
void offer_for_command(const command_syntax &syntax, const std::vector<std::string> &words,
                       offer &offered) {
  // A copy, so that the help option can be added. wants_value points into it, so it must not grow
  // after this.
  std::vector<option_row> rows = syntax.options;
  rows.push_back(help_row);
  std::vector<std::string> operands;
  const option_row *wants_value = nullptr;
  bool options_ended = false;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string &word = words[i];
    // The word after an option that takes a value is that value, even when it begins with a dash
    // or is "--".
    if (wants_value != nullptr) {
      wants_value = nullptr;
    } else if (!options_ended && word == "--") {
      options_ended = true;
    } else if (!options_ended && word.rfind("--", 0) == 0) {
      const option_row *row = row_named(rows, word.substr(2));
      // "--format=json" matches no row here, as the name compared includes the value, so the next
      // word is not taken for one.
      if (row != nullptr && row->value != nullptr) wants_value = row;
    } else if (!options_ended && word.size() > 1 && word[0] == '-') {
      const option_row *row = row_lettered(rows, word[1]);
      // A longer word such as "-fx" does not wait for a value in the next word.
      if (row != nullptr && row->value != nullptr && word.size() == 2) wants_value = row;
    } else {
      // A lone "-" counts as an operand too, as does everything after "--".
      operands.push_back(word);
    }
  }
  const std::string &typed = words.back();
  // This comes first, since a value may itself look like an option.
  if (wants_value != nullptr) return offer_values(*wants_value, "", typed, offered);
  const std::size_t equals = typed.find('=');
  if (!options_ended && typed.rfind("--", 0) == 0 && equals != std::string::npos) {
    const option_row *row = row_named(rows, typed.substr(2, equals - 2));
    if (row != nullptr && row->value != nullptr) {
      // For "--format=js" the equals sign is at 8: the name is "format", the prefix "--format="
      // and the value so far "js".
      offer_values(*row, typed.substr(0, equals + 1), typed.substr(equals + 1), offered);
    }
    return;
  }
  if (!options_ended && !typed.empty() && typed[0] == '-') {
    for (const option_row &row : rows) {
      // Only long names are offered, so "-" brings them all and "-f" none. The equals sign shows
      // that a value must follow.
      offered.word(std::string("--") + row.name + (row.value != nullptr ? "=" : ""));
    }
    return;
  }
  offer_operand(syntax, operands, offered);
}

}  // namespace

int complete_words(const std::vector<const command *> &commands, int argc, char **argv) {
  std::vector<std::string> words(argv, argv + argc);
  // From here on there is a first and a last word, which the code below relies on.
  if (words.empty()) words.emplace_back();
  offer offered(words.back());
  const command *named = nullptr;
  for (const command *c : commands) {
    if (words.size() == 1) offered.word(c->syntax.name, c->syntax.summary);
    if (words[0] == c->syntax.name) named = c;
  }
  if (words.size() == 1) {
    offered.word("help", "show the help of a command");
    offered.word("--help", "show the help");
    offered.word("--version", "show the version");
  } else if (words[0] == "help" && words.size() == 2) {
    for (const command *c : commands) offered.word(c->syntax.name, c->syntax.summary);
  } else if (named != nullptr) {
    // At least two words are left in this case, so the list without the command's name still holds
    // the one being completed. An unknown command gets an empty offer.
    offer_for_command(named->syntax, {words.begin() + 1, words.end()}, offered);
  }
  offered.print();
  return exit_ok;
}

}  // namespace volinfo_tool
