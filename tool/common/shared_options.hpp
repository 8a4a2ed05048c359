// The options that several commands share, read in one place so that each
// means the same everywhere and a bad value gets the same message:
// --format=text|json and its alias --json, --quiet, --null (-z),
// --color=WHEN and --wait=SECONDS.  A command lists the ones it takes in its getopt_long
// table and hands every option it reads to take_shared_option first.
#pragma once

#include <getopt.h>

#include "common/colour.hpp"
#include "common/lock_wait.hpp"

namespace volinfo_tool {

struct shared_options {
  bool json = false;
  bool quiet = false;  // the exit status alone tells
  bool null = false;   // names raw, each ended by a NUL byte
  colour_mode colour_asked = colour_mode::automatic;
  wait_limit wait;
};

// The values getopt_long returns for the shared options without a short
// form; a command's own long options take values from first_own_option.
enum { colour_option = 256, wait_option, policy_option, first_own_option };

inline constexpr option format_long_option = {"format", required_argument, nullptr, 'f'};
inline constexpr option json_long_option = {"json", no_argument, nullptr, 'j'};
inline constexpr option quiet_long_option = {"quiet", no_argument, nullptr, 'q'};
inline constexpr option null_long_option = {"null", no_argument, nullptr, 'z'};
inline constexpr option colour_long_option = {"color", required_argument, nullptr, colour_option};
inline constexpr option wait_long_option = {"wait", required_argument, nullptr, wait_option};

enum class option_taken { taken, refused, not_shared };

// Takes OPT, as getopt_long returned it with ARGUMENT, into OPTIONS when it
// is a shared option; refused after a usage message for a bad value.
option_taken take_shared_option(int opt, const char *argument, shared_options &options);

// Says what is wrong with the option that getopt_long (with opterr 0)
// just refused in ARGV, for COMMAND whose options are LONG_OPTIONS, with
// the offending word escaped; the exit status of a usage error.
int option_error(const char *command, char **argv, const option *long_options);

// Writes NAME for a script: raw and ended by a NUL byte with --null, so
// that any byte a name may hold comes through, else escaped as all text
// output is, ended by a line feed.
void print_name(const std::string &name, const shared_options &options);

// For --quiet: standard output goes nowhere from here on, so that the exit
// status alone tells (messages about what could not be done still go to
// standard error).  False when /dev/null cannot be opened.
bool silence_standard_output();

}  // namespace volinfo_tool
