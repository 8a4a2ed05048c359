// What a command takes, as one table: a row for each operand and each
// option, each row saying where its value goes.  The reader, the usage
// line, the option list of --help and the shells' completions (which ask
// volinfo itself) all come from it, and the tests hold the manual page to
// it, so that no list of a command's options can drift from what the
// command reads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace volinfo_tool {

struct shared_options;

// What a command's reader of one option returns: go on, or the exit status
// the command ends with.
inline constexpr int keep_reading = -1;

// Takes an option's VALUE (nullptr for one without) into OPTIONS, the
// options of the command whose table holds the row: keep_reading, or the
// exit status of a usage error after its message.
using option_taker = int (*)(shared_options &options, const char *value);

// What the shells offer for an option's value.
enum class value_completion {
  none,            // a number, or text of the user's own
  choices,         // the words of the row's value, "text|json"
  files,           // a file name
  colour_modes,    // auto, always, never
  record_fields,   // the fields of the record
  lint_code_list,  // a comma-separated list of lint codes
  severities,      // error, warning, info
};

struct option_row {
  const char *name;   // its long name, without "--"
  char letter;        // its short form, or 0 for none
  const char *value;  // what its value stands for ("FILE"), or nullptr: it takes none
  const char *help;   // for --help: lines ended by '\n', each at most 54 columns
  option_taker take;  // where its value goes
  value_completion completes = value_completion::none;
};

// What the shells offer for an operand.
enum class operand_completion {
  paths,
  directories,
  keys,            // the settings file's keys
  key_values,      // what the key before it takes: keywords, versions
  policy_actions,  // check or show, then a path
};

// One operand, or a run of them: what the usage line shows for it and how
// many it stands for.
struct operand_row {
  const char *shown;  // "PATH", "[KEYWORD...]"
  unsigned least;     // how many the command needs
  unsigned most;      // how many it takes; any_number for no bound
  operand_completion completes;
};

inline constexpr unsigned any_number = ~0u;

struct command_syntax {
  const char *name;                   // "check"
  std::vector<operand_row> operands;  // in their order
  const char *summary;                // one line, for the overview of every command
  std::string about;                  // the help's text between the usage line and the options
  std::vector<option_row> options;    // in the order --help lists them; --help is added
  const char *exit_status;            // the help's last paragraph
  // Options of another command this one refuses with words of their own
  // (unset's --add): the long name, and what is said.
  std::vector<std::pair<const char *, const char *>> refused = {};
};

// A command: its table, a new record of its options, and what it does with
// them once every option and operand is read into that record.
struct command {
  const command_syntax &syntax;
  std::unique_ptr<shared_options> (*new_options)();
  int (*run)(shared_options &options);
};

// The command whose options are an OPTIONS record, run by BODY.
template <class Options, int (*body)(Options &)>
command command_of(const command_syntax &syntax) {
  return {syntax, []() -> std::unique_ptr<shared_options> { return std::make_unique<Options>(); },
          [](shared_options &options) { return body(static_cast<Options &>(options)); }};
}

// Reads ARGV (ARGV[0] being the command's name) by COMMAND's table into a
// new record of its options and operands, then runs it; --help prints the
// help, and an unknown option, a missing value or a wrong number of
// operands is said.  The exit status.
int run_command(const command &command, int argc, char **argv);

// The same reading alone, into OPTIONS: keep_reading once every option and
// operand is read, else the exit status.
int read_command_line(int argc, char **argv, const command_syntax &syntax, shared_options &options);

// The operands as the usage line shows them: "PATH KEY VALUE...".
std::string operands_text(const command_syntax &syntax);

// "volinfo NAME [--option=VALUE]... OPERANDS", wrapped under its start.
std::string usage_text(const command_syntax &syntax);

// All that "volinfo help NAME" and "volinfo NAME --help" print.
std::string help_text(const command_syntax &syntax);

// The row of --help, which every command takes.
extern const option_row help_row;

// Where options' values go: the member MEMBER of the command's options
// record, turned on, set to the value, or given one more value.
template <class Member>
struct member_owner;
template <class Owner, class Type>
struct member_owner<Type Owner::*> {
  using type = Owner;
};
template <auto member>
typename member_owner<decltype(member)>::type &owner_of(shared_options &options) {
  return static_cast<typename member_owner<decltype(member)>::type &>(options);
}
template <auto member>
int turn_on(shared_options &options, const char *) {
  owner_of<member>(options).*member = true;
  return keep_reading;
}
template <auto member>
int store_value(shared_options &options, const char *value) {
  owner_of<member>(options).*member = value;
  return keep_reading;
}
template <auto member>
int add_value(shared_options &options, const char *value) {
  (owner_of<member>(options).*member).push_back(value);
  return keep_reading;
}

}  // namespace volinfo_tool
