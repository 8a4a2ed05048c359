// volinfo root PATH...: the volume root the loader would use for each PATH.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/load_report.hpp"
#include "common/shared_options.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"

namespace volinfo_tool {

const command_syntax root_syntax = {
    "root",
    "PATH...",
    "print the root of the volume that holds each PATH",
    "Print the root of the volume that holds each PATH, as the loader finds\n"
    "it: the nearest directory at or above PATH that holds .AppleDesktop, by\n"
    "its absolute, link-free name ending in \"/\", one a line.\n"
    "\n"
    "Control characters in the name are shown escaped, as in all of\n"
    "volinfo's text output; with --null each name is written as it is and\n"
    "ended by a NUL byte instead, for names with any byte (as find -print0).\n",
    {null_row("each root raw, ended by a NUL byte\n")},
    "Exit status: 0 when a root was found for every PATH, 3 when one was\n"
    "not, 2 on a usage error.\n"};

int run_root(int argc, char **argv) {
  shared_options options;
  const int read = read_options(argc, argv, root_syntax, [&](int id, const char *value) {
    return reading_status(take_shared_option(id, value, options));
  });
  if (read != keep_reading) return read;
  if (optind == argc) return usage_error("root needs a PATH");

  int status = exit_ok;
  for (int i = optind; i < argc; ++i) {
    const std::optional<located_volume> volume = locate_volume(argv[i], vinfo::start_links::follow);
    if (!volume) {
      status = exit_not_looked;
      continue;
    }
    print_name(volume->root(), options);
  }
  return status;
}

}  // namespace volinfo_tool
