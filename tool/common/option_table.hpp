// What a command takes, as one table: its operands and a row for each
// option.  The option reader, the usage line and the option list of its
// --help come from it, and the tests hold the manual page and both shell
// completions to it, so that no list of a command's options can drift
// from what the command reads.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace volinfo_tool {

struct option_row {
  const char *name;   // its long name, without "--"
  char letter;        // its short form, or 0 for none
  const char *value;  // what its value stands for ("FILE"), or nullptr: it takes none
  const char *help;   // for --help: lines ended by '\n', each at most 54 columns
  int id;             // what the reader hands the command: its letter, or a number of its own
};

struct command_syntax {
  const char *name;                 // "check"
  const char *operands;             // "[PATH...]"
  const char *summary;              // one line, for the overview of every command
  const char *about;                // the help's text between the usage line and the options
  std::vector<option_row> options;  // in the order --help lists them; --help is added
  const char *exit_status;          // the help's last paragraph
  // Options of another command this one refuses with words of their own
  // (unset's --add): the long name, and what is said.
  std::vector<std::pair<const char *, const char *>> refused = {};
};

// What a command's reader of one option returns: go on, or the exit status
// the command ends with.
inline constexpr int keep_reading = -1;

// Reads the options of ARGV (ARGV[0] being the command's name) by SYNTAX,
// handing each with its value to TAKE; --help prints the help, and an
// unknown option or a missing value is said.  keep_reading once every
// option is read (optind is then the first operand), else the exit status.
int read_options(int argc, char **argv, const command_syntax &syntax,
                 const std::function<int(int id, const char *value)> &take);

// "volinfo NAME [--option=VALUE]... OPERANDS", wrapped under its start.
std::string usage_text(const command_syntax &syntax);

// All that "volinfo help NAME" and "volinfo NAME --help" print.
std::string help_text(const command_syntax &syntax);

}  // namespace volinfo_tool
