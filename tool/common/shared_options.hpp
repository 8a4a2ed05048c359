// The options that several commands share, read in one place so that each
// means the same everywhere and a bad value gets the same message:
// --format=text|json and its alias --json, --quiet, --null (-z),
// --color=WHEN and --wait=SECONDS.  A command puts the rows of the ones it
// takes in its table and hands them to take_shared_option.
#pragma once

#include "common/colour.hpp"
#include "common/lock_wait.hpp"
#include "common/option_table.hpp"

namespace volinfo_tool {

struct shared_options {
  bool json = false;
  bool quiet = false;  // the exit status alone tells
  bool null = false;   // names raw, each ended by a NUL byte
  colour_mode colour_asked = colour_mode::automatic;
  wait_limit wait;
};

// The ids of the shared options without a short form; a command's own
// take theirs from first_own_option.
enum { colour_option = 256, wait_option, policy_option, first_own_option };

// The rows of the shared options, for a command's table; where a command
// must say more of one, its words are given.
inline constexpr option_row json_row = {"json", 'j', nullptr, "the same as --format=json\n", 'j'};
inline constexpr option_row quiet_row = {"quiet", 'q', nullptr,
                                         "print nothing: the exit status alone tells (an\n"
                                         "error that stops the command is still said)\n",
                                         'q'};
// FORMATS: those the command writes, "text|json".
constexpr option_row format_row(const char *formats, const char *help) {
  return {"format", 'f', formats, help, 'f'};
}
constexpr option_row null_row(const char *help) {
  return {"null", 'z', nullptr, help, 'z'};
}
constexpr option_row colour_row(const char *help) {
  return {"color", 0, "WHEN", help, colour_option};
}
constexpr option_row wait_row(const char *help) {
  return {"wait", 0, "SECONDS", help, wait_option};
}

enum class option_taken { taken, refused, not_shared };

// Takes option ID with VALUE into OPTIONS when it is a shared option;
// refused after a usage message for a bad value.
option_taken take_shared_option(int id, const char *value, shared_options &options);

// What a command's reader of one option returns for TAKEN: keep_reading,
// or the exit status of a usage error.
int reading_status(option_taken taken);

// Writes NAME for a script: raw and ended by a NUL byte with --null, so
// that any byte a name may hold comes through, else escaped as all text
// output is, ended by a line feed.
void print_name(const std::string &name, const shared_options &options);

// For --quiet: standard output goes nowhere from here on, so that the exit
// status alone tells (messages about what could not be done still go to
// standard error).  False when /dev/null cannot be opened.
bool silence_standard_output();

}  // namespace volinfo_tool
