// Replacing a volume's settings file in step with the loader: under the
// write lock on the file that is current, by a new file renamed over it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace volinfo_tool {

// What a change makes of the file's content (EXISTS false: there is no
// file yet); nullopt leaves the file as it is.
using settings_change =
    std::function<std::optional<std::string>(const std::string &content, bool exists)>;

struct rewrite_options {
  bool dry_run = false;  // print a unified diff of the change, write nothing
  bool create = false;   // make the file when .AppleDesktop has none
  // Whether DIR itself may be a symbolic link: not for a volume's
  // .AppleDesktop, which anyone who may write in the volume could make one.
  bool follow_dir_link = false;
};

// Applies CHANGE to the file NAME in the directory DIR (for a volume, its
// .AppleDesktop and .volinfo): takes the write lock on the current file (waiting
// for loads and other writers), makes sure the locked file is still the
// one by that name, writes the new content to a new file beside it with
// the old one's owner, group and mode, flushes it, renames it over the
// file and flushes the directory.  The file is opened as the loader opens
// its settings file: a link or anything but a regular file is refused.
// Leftover new files of writers that were killed are removed.  False, with
// a message on standard error, when it could not be done.
bool rewrite_file(const std::string &dir, const std::string &name, const settings_change &change,
                  const rewrite_options &options);

// rewrite_file for the settings file of the volume rooted at ROOT (its name
// ending in "/").
bool rewrite_settings(const std::string &root, const settings_change &change,
                      const rewrite_options &options);

}  // namespace volinfo_tool
