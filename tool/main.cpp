// volinfo: inspect the settings of file-server volumes.
#include <getopt.h>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <volinfo/volinfo.h>
#include "common/closest_keyword.hpp"
#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/option_table.hpp"
#include "common/tool_messages.hpp"
#include "complete/complete_command.hpp"

namespace volinfo_tool {
namespace {

// The one list behind the main help, the lookup, the spelling hints and the shell completions. Its
// order is the order shown in the help.
const std::vector<const command *> commands = {
    &show_command, &root_command, &lint_command,  &set_command,    &unset_command,
    &edit_command, &get_command,  &check_command, &policy_command,
};

constexpr char main_help_start[] =
    "Usage: volinfo COMMAND [ARGUMENT]...\n"
    "Inspect the settings of the file-server volumes that hold or lie below\n"
    "PATH: a volume is a directory that holds .AppleDesktop, and its\n"
    "settings file is .AppleDesktop/.volinfo.\n"
    "\n"
    "Commands:\n";

constexpr char main_help_end[] =
    "  help [COMMAND]     show this help, or the help of COMMAND\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit (also after a command)\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Options may come anywhere among the arguments; \"--\" ends them.  Run\n"
    "'volinfo help COMMAND' for what each command prints.\n"
    "\n"
    "Exit status, for every command: 0 all well; 1 looked and found problems\n"
    "(findings, a volume that fails to load or whose codepage is refused, a\n"
    "field or key absent, a policy section not applied); 2 a usage error or\n"
    "a refused change; 3 could not look or could not do it (no volume, a\n"
    "file that cannot be read or changed, a lock waited for in vain, a place\n"
    "the walk could not enter).\n";

int print_main_help() {
  std::fputs(main_help_start, stdout);
  for (const command *c : commands) {
    std::printf("  %s [OPTION]... %s\n      %s\n", c->syntax.name, operands_text(c->syntax).c_str(),
                c->syntax.summary);
  }
  std::fputs(main_help_end, stdout);
  return exit_ok;
}

// Matches the whole name exactly; abbreviations are not accepted. Returns nullptr for "help",
// which has no entry in the table and is handled in run().
const command *find_command(const char *name) {
  for (const command *c : commands) {
    if (std::strcmp(name, c->syntax.name) == 0) return c;
  }
  return nullptr;
}

constexpr char help_help[] =
    "Usage: volinfo help [COMMAND]\n"
    "Show the overview of volinfo's commands, or the help of COMMAND (the\n"
    "same as 'volinfo COMMAND --help').\n";

int unknown_command(const char *name) {
  std::vector<const char *> names;
  for (const command *c : commands) names.push_back(c->syntax.name);
  // Added by hand because it is not in the table, so that "hlep" can still be matched to it.
  names.push_back("help");
  const keyword_guess guess = closest_keyword(name, names);
  tool_error("unknown command '%s'%s\n", escaped(name).c_str(),
             guess.keyword ? ("; did you mean '" + std::string(guess.keyword) + "'?").c_str() : "");
  // The message has been written above, so none is passed on.
  return usage_error(nullptr);
}

// ARGV[0] is the word "help" itself: "volinfo help lint" arrives with argc 2 and "lint" in
// argv[1].
int run_help(int argc, char **argv) {
  if (argc == 1) return print_main_help();
  if (argc > 2) return usage_error("help takes at most one COMMAND");
  if (std::strcmp(argv[1], "help") == 0) return print_help(help_help);
  const command *c = find_command(argv[1]);
  if (c == nullptr) return unknown_command(argv[1]);
  return print_help(help_text(c->syntax).c_str());
}

// Whatever the command printed must have reached standard output: a
// failed write says so and fails the run (a usage error stays one).
int finished(int status) {
  // Output may sit in the buffer until now, so only the flush shows whether it could be written;
  // ferror catches a write that failed earlier.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  tool_error("cannot write to standard output: %s\n", std::strerror(error));
  // Without this, a script sending output to a full disk would see success.
  return status == exit_usage ? exit_usage : exit_not_looked;
}

// Looks only at the first word, so -h and -V count as the tool's own options just there; later
// ones are left to the command. Returns the exit status, which main passes through finished().
int run(int argc, char **argv) {
  if (argc < 2) return usage_error("missing command");
  const char *name = argv[1];
  if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) return print_main_help();
  if (std::strcmp(name, "-V") == 0 || std::strcmp(name, "--version") == 0) {
    std::printf("volinfo %s\n", VOLINFO_VERSION_STRING);
    return exit_ok;
  }
  if (std::strcmp(name, "help") == 0) return run_help(argc - 1, argv + 1);
  // What the shells' completions ask; no one types it.
  if (std::strcmp(name, "__complete") == 0) return complete_words(commands, argc - 2, argv + 2);
  const command *c = find_command(name);
  if (c == nullptr) return unknown_command(name);
  // Shifted by one so that the command's name takes the place of argv[0], where getopt expects a
  // program name and not an argument.
  return run_command(*c, argc - 1, argv + 1);
}

}  // namespace

}  // namespace volinfo_tool

int main(int argc, char **argv) {
  // The commands say what is wrong with an option themselves, escaped:
  // getopt would write the word raw.
  opterr = 0;
  // Every path returns through here instead of calling exit, so help and version output have their
  // writes checked too.
  return volinfo_tool::finished(volinfo_tool::run(argc, argv));
}
