#include "common/option_table.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"

namespace volinfo_tool {
namespace {

// The numbers getopt_long hands back for options without a letter are
// their rows' ids; --help is 'h' everywhere.
const option_row help_row = {"help", 'h', nullptr, "show this help and exit\n", 'h'};

std::vector<option_row> rows_of(const command_syntax &syntax) {
  std::vector<option_row> rows = syntax.options;
  rows.push_back(help_row);
  return rows;
}

std::vector<option> getopt_table(const std::vector<option_row> &rows) {
  std::vector<option> table;
  for (const option_row &row : rows) {
    table.push_back({row.name, row.value != nullptr ? required_argument : no_argument, nullptr,
                     row.letter != 0 ? row.letter : row.id});
  }
  table.push_back({});
  return table;
}

std::string letters_of(const std::vector<option_row> &rows) {
  std::string letters;
  for (const option_row &row : rows) {
    if (row.letter == 0) continue;
    letters += row.letter;
    if (row.value != nullptr) letters += ':';
  }
  return letters;
}

// The row getopt_long just handed back as OPT.
const option_row *row_for(const std::vector<option_row> &rows, int opt) {
  for (const option_row &row : rows) {
    if ((row.letter != 0 ? row.letter : row.id) == opt) return &row;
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
    const std::string name = word.substr(2, word.find('=') - 2);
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

}  // namespace

int read_options(int argc, char **argv, const command_syntax &syntax,
                 const std::function<int(int id, const char *value)> &take) {
  const std::vector<option_row> rows = rows_of(syntax);
  const std::vector<option> table = getopt_table(rows);
  const std::string letters = letters_of(rows);
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1;) {
    const option_row *row = opt == '?' || opt == ':' ? nullptr : row_for(rows, opt);
    if (row == nullptr) return option_error(syntax, rows, argv);
    if (row->id == 'h') return print_help(help_text(syntax).c_str());
    const int status = take(row->id, optarg);
    if (status != keep_reading) return status;
  }
  return keep_reading;
}

std::string usage_text(const command_syntax &syntax) {
  const std::string start = std::string("volinfo ") + syntax.name;
  std::vector<std::string> words;
  for (const option_row &row : syntax.options) {
    words.push_back(std::string("[--") + row.name +
                    (row.value != nullptr ? std::string("=") + row.value : "") + "]");
  }
  if (*syntax.operands != '\0') words.emplace_back(syntax.operands);
  constexpr std::size_t width = 78;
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
