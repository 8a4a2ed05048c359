// Reaching a volume from a PATH that the user named: the start is resolved
// once, as the loader resolves it, and from then on every file of the
// volume is reached through descriptors, so that directories exchanged
// meanwhile (by anyone who may write in the volume) cannot lead a command
// into another tree.
#pragma once

#include <optional>
#include <string>

#include "volinfo/tool_resolution.hpp"

namespace volinfo_tool {

class located_volume {
 public:
  // The volume rooted at the directory DIR, whose name is ROOT (ending in
  // "/").
  located_volume(std::string root, vinfo::descriptor dir)
      : root_(std::move(root)), dir_(std::move(dir)) {}

  // The root's absolute, link-free name, ending in "/".
  const std::string &root() const { return root_; }

  // The full name of the settings file, for messages.
  std::string settings_file_name() const;

  // Opens NAME below the root with FLAGS, following no link on the way;
  // the descriptor, or -1 with errno set.
  int open_below_root(const char *name, int flags) const;

  // Opens the settings file for reading as the loader does, a marker that
  // is a link followed only where the loader follows it; the descriptor,
  // or -1 with errno set (EACCES, and *REFUSED filled in, for a marker link
  // not followed).
  int open_settings(vinfo::refused_marker_link *refused) const;

  // The root's descriptor.
  int dir() const { return dir_.get(); }

 private:
  std::string root_;
  vinfo::descriptor dir_;
};

// The volume that holds PATH as the loader finds it, or nothing after a
// message saying why.  Readers follow the links in PATH as the loader
// does; writers refuse them (LINKS), since the owner of a directory on the
// way may exchange it with a link to another volume at any moment.  A
// writer also refuses a way up from PATH to the root through a directory
// that someone other than root and the settings file's owner may write:
// whoever may write there can hide a marker for a moment and so make the
// change land in a volume above (the reasoning of OpenSSH's StrictModes).
std::optional<located_volume> locate_volume(const char *path, vinfo::start_links links);

// Says that the marker link REFUSED of VOLUME is not followed.
void report_refused_marker_link(const located_volume &volume,
                                const vinfo::refused_marker_link &refused);

// The directory of the settings file a writer changes: .AppleDesktop of
// VOLUME, not followed when it is a symbolic link (whoever may write in the
// volume could point it anywhere); -1 after a message.
int open_settings_dir_for_writing(const located_volume &volume);

// The settings file's directory of the volume that holds PATH, opened as
// open_settings_dir_for_writing opens it, with the file's full name; or
// nothing after a message.
struct settings_dir {
  vinfo::descriptor dir;
  std::string root;       // the volume's root, ending in "/"
  std::string file_name;  // its settings file's
};
std::optional<settings_dir> locate_settings_dir_for_writing(const char *path);

// The directory that holds FILE, opened for writing the file without
// following a symbolic link anywhere in FILE's name (a linked directory
// could lead a writer run as root out of what the user meant); NAME
// receives FILE's last component.  -1 after a message.
int open_file_dir_for_writing(const std::string &file, std::string &name);

}  // namespace volinfo_tool
