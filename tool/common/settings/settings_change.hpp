// The one way a settings file is changed, whoever asks (set, unset,
// lint --fix): the wanted change checked by the key rows, the file found,
// locked for writing and read as the loader reads it, edited through the
// module's one walk over its lines, and replaced at once by a new file.
//   1. check the change: the line it would write must lint clean;
//   2. find the volume and open its .AppleDesktop, following no link;
//   3. take the write lock on the current file (loads and other writers
//      are waited for), make sure it is still the one by that name;
//   4. read it through the module's bounded reader;
//   5. edit its text (settings_edit.hpp), every other line kept;
//   6. write the new text to a new file beside it with the old one's
//      owner, group, mode and ACL, flush it, rename it over the file,
//      flush the directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/lock_wait.hpp"
#include "common/settings/settings_edit.hpp"

namespace volinfo_tool {

struct change_options {
  bool dry_run = false;   // print a unified diff of the change, write nothing
  bool show_diff = true;  // with dry_run: print the diff on standard output
  wait_limit wait;        // for the write lock
};

// What became of a change.  With dry_run, changed means that it would
// change.  Refused: the change was not one to make (a value the lint
// finds fault with, a key unset knows nothing of), said on standard
// error; failed: it could not be made, said likewise; the file is then
// as it was.
enum class change_outcome { unchanged, changed, refused, failed };

struct change_result {
  change_outcome outcome;
  std::string file;     // the settings file's full name, once found
  std::string content;  // its text after the change (as it was, when unchanged)
};

// Makes WANTED in the settings of the volume that holds PATH (a link in
// PATH refused; a missing settings file made, its owner's alone, when the
// change sets something).
change_result change_volume_settings(const char *path, const wanted_change &wanted,
                                     const change_options &options);

// Makes WANTED in the file NAME of the directory DIR (a descriptor), whose
// full name SHOWN is for messages: steps 3 to 6.  A link, anything but a
// regular file, a file with more than one link and one larger than the
// loader reads are refused, and so is a change that would make it larger.
// Leftover new files of writers that were killed are removed.
change_result change_settings_file(int dir, const std::string &name, const std::string &shown,
                                   const wanted_change &wanted, const change_options &options);

// A settings file's text, read under its shared lock as a load reads it.
struct settings_text {
  std::string content;
  bool exists;  // false: there is no file yet (CONTENT is empty)
};

// Reads the file NAME of the directory DIR, shown as SHOWN, waiting for
// its shared lock within WAIT; nothing after a message.  Only a regular
// file within the loader's bound is read.
std::optional<settings_text> read_settings_text(int dir, const std::string &name,
                                                const std::string &shown, const wait_limit &wait);

}  // namespace volinfo_tool
