// volinfo root PATH...: the volume root the loader would use for each PATH.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "escaped_text.hpp"
#include "load_report.hpp"
#include "shared_options.hpp"
#include "tool_messages.hpp"
#include "volume_locator.hpp"

namespace volinfo_tool {

const char root_help[] =
    "Usage: volinfo root PATH...\n"
    "Print the root of the volume that holds each PATH, as the loader finds\n"
    "it: the nearest directory at or above PATH that holds .AppleDesktop, by\n"
    "its absolute, link-free name ending in \"/\", one a line.\n"
    "\n"
    "On a terminal, control characters in the name are shown escaped.  When\n"
    "standard output is not a terminal the name is written as it is, so that\n"
    "cd \"$(volinfo root PATH)\" works for every name.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when a root was found for every PATH, 3 when one was\n"
    "not, 2 on a usage error.\n";

int run_root(int argc, char **argv) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'}, {}};
  // getopt keeps its place in this global, so it is set back to the first argument in case an
  // earlier scan moved it.
  optind = 1;
  // Either branch returns, so the first option met decides: help, or an error.
  for (int opt; (opt = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    if (opt != 'h') return option_error("root", argv, options);
    return print_help(root_help);
  }
  // The options end at optind and the operands run from there to argc, so equality means that no
  // PATH was given.
  if (optind == argc) return usage_error("root needs a PATH");

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  int status = exit_ok;
  for (int i = optind; i < argc; ++i) {
    const std::optional<located_volume> volume = locate_volume(argv[i], vinfo::start_links::follow);
    if (!volume) {
      // Kept to the end, while the remaining PATHs are still looked up.
      status = exit_not_looked;
      continue;
    }
    // The escaped copy is a temporary that lives until puts returns, so its c_str() is valid for
    // the call.
    std::puts(terminal ? escaped(volume->root()).c_str() : volume->root().c_str());
  }
  return status;
}

}  // namespace volinfo_tool
