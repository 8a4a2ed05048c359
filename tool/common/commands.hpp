// The tool's subcommands.  Each takes the arguments that follow its name
// (ARGV[0] is the name itself) and returns the process's exit status.
#pragma once

namespace volinfo_tool {

// The exit statuses, one table for every command: all well; looked and
// found problems (findings, a volume that fails to load or whose codepage
// the registry refuses, a field absent); a usage error or a refused change
// (a value set refuses, an unknown key or keyword unset finds nothing of);
// could not look or could not do what was asked (no volume, a file that
// cannot be read or changed, a lock waited for in vain, a place the walk
// could not enter).  Never 0 when something asked for was not done.
inline constexpr int exit_ok = 0;
inline constexpr int exit_problems = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_not_looked = 3;

struct command_syntax;

// What each command takes, for its option reader, its help and the
// overview.
extern const command_syntax show_syntax;
extern const command_syntax root_syntax;
extern const command_syntax lint_syntax;
extern const command_syntax check_syntax;
extern const command_syntax set_syntax;
extern const command_syntax unset_syntax;
extern const command_syntax get_syntax;
extern const command_syntax policy_syntax;

int run_show(int argc, char **argv);
int run_root(int argc, char **argv);
int run_lint(int argc, char **argv);
int run_check(int argc, char **argv);
int run_set(int argc, char **argv);
int run_unset(int argc, char **argv);
int run_get(int argc, char **argv);
int run_policy(int argc, char **argv);

}  // namespace volinfo_tool
