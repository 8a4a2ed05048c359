// The tool's subcommands and their exit statuses.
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
struct command;

// What each command takes, for its option reader, its help, the overview
// and the completions.
extern const command_syntax show_syntax;
extern const command_syntax root_syntax;
extern const command_syntax lint_syntax;
extern const command_syntax check_syntax;
extern const command_syntax set_syntax;
extern const command_syntax unset_syntax;
extern const command_syntax get_syntax;
extern const command_syntax policy_syntax;
extern const command_syntax edit_syntax;

// Each command, run by its table.
extern const command show_command;
extern const command root_command;
extern const command lint_command;
extern const command check_command;
extern const command set_command;
extern const command unset_command;
extern const command get_command;
extern const command policy_command;
extern const command edit_command;

}  // namespace volinfo_tool
