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

// The operand row asks for at least one PATH, so print_roots has no check for an empty list.
const command_syntax root_syntax = {
    "root",
    {{"PATH...", 1, any_number, operand_completion::paths}},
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

namespace {

// A PATH without a volume does not stop the run: the others are still printed, and nothing sets
// the status back. For two PATHs of which only the second is found, one root comes out and the
// result is exit_not_looked.
int print_roots(shared_options &options) {
  int status = exit_ok;
  for (const char *path : options.operands) {
    const std::optional<located_volume> volume = locate_volume(path, vinfo::start_links::follow);
    if (!volume) {
      status = exit_not_looked;
      // Nothing takes the place of the failed PATH, so the roots printed cannot be matched to the
      // PATHs by position.
      continue;
    }
    print_name(volume->root(), options);
  }
  return status;
}

}  // namespace

const command root_command = command_of<shared_options, print_roots>(root_syntax);

}  // namespace volinfo_tool
