// The options that several commands share, read in one place so that each
// means the same everywhere and a bad value gets the same message:
// --format=text|json and its alias --json, --quiet, --null (-z),
// --color=WHEN and --wait=SECONDS.  A command puts the rows of the ones it
// takes in its table and hands them to take_shared_option.
#pragma once

#include "common/colour.hpp"
#include "common/lock_wait.hpp"
#include "common/option_table.hpp"

#include <vector>

namespace volinfo_tool {

struct shared_options {
  shared_options() = default;
  shared_options(const shared_options &) = delete;
  shared_options &operator=(const shared_options &) = delete;
  virtual ~shared_options() = default;

  std::vector<const char *> operands;  // what follows the options, in order
  bool json = false;
  bool quiet = false;  // the exit status alone tells
  bool null = false;   // names raw, each ended by a NUL byte
  colour_mode colour_asked = colour_mode::automatic;
  wait_limit wait;
};

// Where the shared options' values go; each refuses a bad value with the
// same message in every command.
int take_json(shared_options &options, const char *value);
int take_quiet(shared_options &options, const char *value);
int take_format(shared_options &options, const char *value);
int take_colour(shared_options &options, const char *value);
int take_wait(shared_options &options, const char *value);

// The rows of the shared options, for a command's table; where a command
// must say more of one, its words are given.
inline constexpr option_row json_row = {"json", 'j', nullptr, "the same as --format=json\n",
                                        take_json};
inline constexpr option_row quiet_row = {"quiet", 'q', nullptr,
                                         "print nothing: the exit status alone tells (an\n"
                                         "error that stops the command is still said)\n",
                                         take_quiet};
// FORMATS: those the command writes, "text|json"; TAKE, where a command
// writes one of its own.
constexpr option_row format_row(const char *formats, const char *help,
                                option_taker take = take_format) {
  return {"format", 'f', formats, help, take, value_completion::choices};
}
constexpr option_row null_row(const char *help) {
  return {"null", 'z', nullptr, help, turn_on<&shared_options::null>};
}
constexpr option_row colour_row(const char *help) {
  return {"color", 0, "WHEN", help, take_colour, value_completion::colour_modes};
}
constexpr option_row wait_row(const char *help) {
  return {"wait", 0, "SECONDS", help, take_wait};
}

// Writes NAME for a script: raw and ended by a NUL byte with --null, so
// that any byte a name may hold comes through, else escaped as all text
// output is, ended by a line feed.
void print_name(const std::string &name, const shared_options &options);

// For --quiet: standard output goes nowhere from here on, so that the exit
// status alone tells (messages about what could not be done still go to
// standard error).  False when /dev/null cannot be opened.
bool silence_standard_output();

}  // namespace volinfo_tool
