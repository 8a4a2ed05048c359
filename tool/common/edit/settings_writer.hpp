// Replacing a settings file in step with the loader: under the write lock
// on the file that is current, by a new file renamed over it, all through
// a descriptor of the directory that holds it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/lock_wait.hpp"

namespace volinfo_tool {

// What a change makes of the file's content (EXISTS false: there is no
// file yet); nullopt leaves the file as it is.
using settings_change =
    std::function<std::optional<std::string>(const std::string &content, bool exists)>;

struct rewrite_options {
  bool dry_run = false;   // print a unified diff of the change, write nothing
  bool create = false;    // make the file when the directory has none
  wait_limit wait;        // for the write lock
  bool show_diff = true;  // with dry_run: print the diff on standard output
};

// Applies CHANGE to the file NAME in the directory DIR (a descriptor; for a
// volume, of its .AppleDesktop), whose full name SHOWN_NAME is for messages:
// takes the write lock on the current file within OPTIONS.wait (waiting
// for loads and other writers), makes sure the locked file is still the
// one by that name, writes the new content to a new file beside it with
// the old one's owner, group, mode (without setuid and setgid) and access
// ACL, flushes it, renames it over the file and flushes the directory.  A
// link, anything but a regular file, a file with more than one link and
// one larger than the loader reads are refused, and so is a change that
// would make it larger.  Leftover new files of
// writers that were killed are removed.  Failed, with a message on standard
// error, when it could not be done; the file is then as it was.  With
// OPTIONS.dry_run, changed means that it would change.
enum class rewrite_outcome { unchanged, changed, failed };

rewrite_outcome rewrite_file(int dir, const std::string &name, const std::string &shown_name,
                             const settings_change &change, const rewrite_options &options);

}  // namespace volinfo_tool
