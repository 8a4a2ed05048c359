// Opening a volume's settings file from the descriptor of its root.
//
// Any entry named ".AppleDesktop" marks a root, a symbolic link as well;
// but a host that runs as root and followed a user's link would read, and
// lock, what she may not read herself.  So a marker that is a link is
// followed only where its owner is root or owns the directory it leads to,
// as the kernel's protected_symlinks reasons about links in a directory
// every user may write.  Nothing else on the way is followed.
#pragma once

#include <sys/types.h>

#include "for_tool.hpp"

namespace vinfo {

// A marker link that was not followed: its owner, and the owner of the
// directory it leads to.
struct refused_marker_link {
  bool refused = false;
  uid_t link_owner = 0;
  uid_t target_owner = 0;
};

// Opens ".AppleDesktop/.volinfo" below ROOT, a volume root's descriptor,
// with FLAGS (settings_file::open_flags); the descriptor, or -1 with errno
// set: EACCES, with *REFUSED filled in, for a marker link that is not
// followed; ELOOP for a link anywhere else on the way.
VOLINFO_FOR_TOOL int open_settings_below(int root, int flags,
                                         refused_marker_link *refused) noexcept;

// The settings file below ROOT, whose name is ROOT_NAME (ending in "/"),
// opened for a load (settings_file::open_flags): FD, or -1 with errno set;
// SAID when the failure was said already (a marker link not followed,
// named in the message), so that no other message follows.
struct settings_opening {
  int fd;
  bool said;
};
VOLINFO_FOR_TOOL settings_opening open_settings_for_load(int root, const char *root_name) noexcept;

}  // namespace vinfo
