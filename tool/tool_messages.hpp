// The tool's own messages on standard error: one line each, standard
// output flushed first, so that with both on one pipe (cron mail, 2>&1 |
// tee) a message never lands inside a line of the output.
#pragma once

namespace volinfo_tool {

// "volinfo: " and the message, formatted as printf formats it; FORMAT
// ends with the line end.
[[gnu::format(printf, 1, 2)]] void tool_error(const char *format, ...);

// The same without the prefix: the lint's summary and the module's own
// messages, which bring theirs.
[[gnu::format(printf, 1, 2)]] void tool_note(const char *format, ...);

// Writes "volinfo: MESSAGE" (when MESSAGE is given) and the pointer to
// --help; returns the exit status of a usage error.
int usage_error(const char *message);

// Prints HELP on standard output; returns the exit status of success.
int print_help(const char *help);

}  // namespace volinfo_tool
