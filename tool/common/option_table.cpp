/*
 * Turns a command's table of options and operands into a parser, its error messages and its help.
 * run_command makes the options record, read_command_line fills it through getopt_long and each
 * row's take function, and the command's body runs if that returned keep_reading. Any other value
 * is already the exit status. getopt's tables are built from the same rows, in the same order,
 * because an option without a letter is found again by its index. The parsing uses getopt's global
 * state (optind, optarg, optopt), so two readings must not overlap.
 */
#include "common/option_table.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/shared_options.hpp"
#include "common/tool_messages.hpp"

namespace volinfo_tool {
namespace {

// --help prints the help; the reader sees its row before it takes any.
int no_take(shared_options &, const char *) {
  // Its address is what matters: read_command_line compares a row's take with it to recognise
  // --help.
  return keep_reading;
}

// getopt_long hands back an option's letter, or for one without a letter
// a number past every letter's: its row's place after this.
constexpr int first_unlettered = 256;

std::vector<option_row> rows_of(const command_syntax &syntax) {
  std::vector<option_row> rows = syntax.options;
  // Coming last, the help row leaves the command's own rows at their places in syntax.options.
  rows.push_back(help_row);
  return rows;
}

std::vector<option> getopt_table(const std::vector<option_row> &rows) {
  std::vector<option> table;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const option_row &row = rows[i];
    // With a null flag, getopt_long returns the last field itself. A row without a letter at index
    // 3 gives 259, which row_for turns back into index 3.
    table.push_back({row.name, row.value != nullptr ? required_argument : no_argument, nullptr,
                     row.letter != 0 ? row.letter : first_unlettered + static_cast<int>(i)});
  }
  // getopt_long finds the end of the table by this all-zero entry.
  table.push_back({});
  return table;
}

std::string letters_of(const std::vector<option_row> &rows) {
  std::string letters;
  for (const option_row &row : rows) {
    if (row.letter == 0) continue;
    letters += row.letter;
    // The colon tells getopt that the letter before it needs a value: rows for -i CODES and -h
    // give "i:h".
    if (row.value != nullptr) letters += ':';
  }
  return letters;
}

// The row getopt_long just handed back as OPT.
const option_row *row_for(const std::vector<option_row> &rows, int opt) {
  if (opt >= first_unlettered && static_cast<std::size_t>(opt - first_unlettered) < rows.size()) {
    return &rows[static_cast<std::size_t>(opt - first_unlettered)];
  }
  for (const option_row &row : rows) {
    if (row.letter != 0 && row.letter == opt) return &row;
  }
  return nullptr;
}

// Says what is wrong with the option getopt_long (with opterr 0) just
// refused in ARGV, with the offending word escaped; the exit status of a
// usage error.
int option_error(const command_syntax &syntax, const std::vector<option_row> &rows, char **argv) {
  // getopt_long leaves the word it stopped at before optind.
  const std::string word = argv[optind - 1];
  std::string said;
  if (word.rfind("--", 0) == 0) {
    // For "--wait=5" the '=' is at 6, so four characters from 2 on give "wait". Without an '=',
    // npos - 2 is still larger than any word, and substr stops at its end.
    const std::string name = word.substr(2, word.find('=') - 2);
    // Looked up before the rows, so that a command's own words for a refused option replace the
    // general message.
    for (const auto &[refused, words] : syntax.refused) {
      if (name == refused) return usage_error(words);
    }
    const option_row *known = nullptr;
    for (const option_row &row : rows) {
      if (name == row.name) known = &row;
    }
    if (known == nullptr) {
      said = "unrecognized option '--" + escaped(name) + "'";
    } else if (known->value == nullptr) {
      said = "option '--" + name + "' takes no value";
    } else {
      said = "option '--" + name + "' needs a value";
    }
  } else {
    const option_row *known = optopt > 0 && optopt < 256 ? row_for(rows, optopt) : nullptr;
    const std::string letter = escaped(std::string(1, static_cast<char>(optopt)));
    said = known != nullptr && known->value != nullptr ? "option '-" + letter + "' needs a value"
                                                       : "unrecognized option '-" + letter + "'";
  }
  tool_error("%s: %s\n", syntax.name, said.c_str());
  tool_note("Try 'volinfo %s --help' for more information.\n", syntax.name);
  return exit_usage;
}

// Where the help of each option begins.
constexpr std::size_t help_column = 23;

// An operand's name in words: "PATH" for "[PATH...]".
std::string operand_name(const operand_row &row) {
  std::string name = row.shown;
  for (const char *mark : {"[", "]", "..."}) {
    for (std::size_t at; (at = name.find(mark)) != std::string::npos;)
      name.erase(at, std::strlen(mark));
  }
  return name;
}

// Says which operands the command needs, when COUNT of them is not what
// its rows allow; the exit status, or keep_reading.
int check_operand_count(const command_syntax &syntax, std::size_t count) {
  std::size_t least = 0, most = 0;
  std::vector<std::string> needed;
  for (const operand_row &row : syntax.operands) {
    least += row.least;
    // Once one operand has no bound the sum has none: adding to any_number would turn it into an
    // ordinary, larger count.
    most = row.most == any_number || most == any_number ? any_number : most + row.most;
    if (row.least > 0) needed.push_back("a " + operand_name(row));
  }
  if (count >= least && count <= most) return keep_reading;
  std::string words = std::string(syntax.name) + " needs ";
  for (std::size_t i = 0; i < needed.size(); ++i) {
    // Three needed operands read "a PATH, a KEY and a VALUE", two "a PATH and a KEY".
    words += (i == 0 ? "" : i + 1 == needed.size() ? " and " : ", ") + needed[i];
  }
  return usage_error(words.c_str());
}

}  // namespace

const option_row help_row = {"help", 'h', nullptr, "show this help and exit\n", no_take};

int read_command_line(int argc, char **argv, const command_syntax &syntax,
                      shared_options &options) {
  const std::vector<option_row> rows = rows_of(syntax);
  const std::vector<option> table = getopt_table(rows);
  const std::string letters = letters_of(rows);
  // getopt keeps its place in a global, so the scan is set back to the word after the command's
  // name.
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1;) {
    const option_row *row = opt == '?' || opt == ':' ? nullptr : row_for(rows, opt);
    if (row == nullptr) return option_error(syntax, rows, argv);
    // Help ends the reading at once: later options are not looked at and the operands are not
    // counted, so --help works without the operands a command needs.
    if (row->take == no_take) return print_help(help_text(syntax).c_str());
    const int status = row->take(options, optarg);
    if (status != keep_reading) return status;
  }
  // GNU getopt_long by default moves operands behind the options as it scans, so those written
  // between options are found here too.
  options.operands.assign(argv + optind, argv + argc);
  return check_operand_count(syntax, options.operands.size());
}

int run_command(const command &command, int argc, char **argv) {
  const std::unique_ptr<shared_options> options = command.new_options();
  const int read = read_command_line(argc, argv, command.syntax, *options);
  return read != keep_reading ? read : command.run(*options);
}

std::string operands_text(const command_syntax &syntax) {
  std::string text;
  for (const operand_row &row : syntax.operands)
    text += (text.empty() ? "" : " ") + std::string(row.shown);
  return text;
}

std::string usage_text(const command_syntax &syntax) {
  const std::string start = std::string("volinfo ") + syntax.name;
  std::vector<std::string> words;
  for (const option_row &row : syntax.options) {
    words.push_back(std::string("[--") + row.name +
                    (row.value != nullptr ? std::string("=") + row.value : "") + "]");
  }
  if (!syntax.operands.empty()) words.push_back(operands_text(syntax));
  constexpr std::size_t width = 78;
  // The width includes "Usage: ", which help_text puts in front, though the returned text lacks
  // it. For "volinfo check" the indent is 7 + 13 + 1 = 21: a wrapped line gets 20 spaces, and the
  // blank before its first word makes the last.
  const std::size_t indent = std::strlen("Usage: ") + start.size() + 1;
  std::string text = start, line_so_far = "Usage: " + start;
  for (const std::string &word : words) {
    if (line_so_far.size() + 1 + word.size() > width) {
      text += "\n" + std::string(indent - 1, ' ');
      line_so_far = std::string(indent - 1, ' ');
    }
    text += " " + word;
    line_so_far += " " + word;
  }
  return text;
}

std::string help_text(const command_syntax &syntax) {
  std::string text = "Usage: " + usage_text(syntax) + "\n" + syntax.about + "\n";
  for (const option_row &row : rows_of(syntax)) {
    std::string start = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
    start +=
        std::string("--") + row.name + (row.value != nullptr ? std::string("=") + row.value : "");
    // A name too long for its column has its help on the lines below.
    start += start.size() + 2 <= help_column ? std::string(help_column - start.size(), ' ')
                                             : "\n" + std::string(help_column, ' ');
    text += start;
    const std::string help = row.help;
    // Each help text must end in '\n': without one, end would be npos, end + 1 would wrap to 0 and
    // the loop would begin again.
    for (std::size_t at = 0; at < help.size();) {
      const std::size_t end = help.find('\n', at);
      if (at != 0) text += std::string(help_column, ' ');
      text += help.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  return text + "\n" + syntax.exit_status;
}

}  // namespace volinfo_tool
