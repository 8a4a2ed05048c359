// The tool's own messages on standard error: one line each, standard
// output flushed first, so that with both on one pipe (cron mail, 2>&1 |
// tee) a message never lands inside a line of the output.
#pragma once

#include <string>
#include <vector>

namespace volinfo_tool {

// "volinfo: " and the message, formatted as printf formats it; FORMAT
// ends with the line end.
[[gnu::format(printf, 1, 2)]] void tool_error(const char *format, ...);

// The same without the prefix: the lint's summary and the module's own
// messages, which bring theirs.
[[gnu::format(printf, 1, 2)]] void tool_note(const char *format, ...);

// As tool_error, for what tells how a command goes rather than what it
// could not do (a wait for a lock that goes on): said unless --quiet.
[[gnu::format(printf, 1, 2)]] void tool_progress(const char *format, ...);

// From here on tool_progress says nothing (--quiet).
void quiet_progress();

// While one lives, each message of tool_error and tool_note is kept too,
// without its prefix and line end: for an output that must say in itself
// what could not be done.
class kept_messages {
 public:
  kept_messages();
  ~kept_messages();
  kept_messages(const kept_messages &) = delete;
  kept_messages &operator=(const kept_messages &) = delete;

  const std::vector<std::string> &messages() const { return messages_; }

 private:
  friend void keep_message(const std::string &text);
  std::vector<std::string> messages_;
  kept_messages *outer_;
};

// Writes "volinfo: MESSAGE" (when MESSAGE is given) and the pointer to
// --help; returns the exit status of a usage error.
int usage_error(const char *message);

// Prints HELP on standard output; returns the exit status of success.
int print_help(const char *help);

}  // namespace volinfo_tool
