// Finding a volume's root: the nearest directory at or above a path that
// holds the marker ".AppleDesktop".
//
// The start is opened once; from then on the search works relative to that
// descriptor, climbing by ".." alone, which follows no link: what is found
// is an ancestor of the start, whatever is renamed meanwhile.  The root's
// name is taken from what was found, after it was found: a name worked out
// from the start's could name another directory once the start has moved.  None of these functions
// writes a message or changes the current directory: any number of threads may run them at once.
#pragma once

#include <cstddef>

#include "for_tool.hpp"

namespace vinfo {

// The marker's name.
inline constexpr const char volume_marker[] = ".AppleDesktop";

// Whether the start's name may pass through symbolic links: the loader
// follows them, as the server named the path; a writer run as root refuses
// them, since whoever may write in a volume can plant one.
enum class start_links { follow, refuse };

// The first half of the loader's first step: a descriptor (O_PATH) of the
// directory START names, or of the one that holds START when it is no
// directory, with that directory's absolute, link-free name in NAME (SIZE
// bytes); -1 with errno set (ELOOP for a link that LINKS refuses).
int open_and_name_start(const char *start, char *name, std::size_t size,
                        start_links links) noexcept;

// The root of the volume that holds START: a descriptor (O_PATH) of the
// directory in which the climb found the marker, shown to hold it still,
// with that directory's name in ROOT (SIZE bytes), followed by "/" ("/"
// itself for the file-system root).  The name is the descriptor's, taken
// after it was found, so it is the name of the directory the caller goes
// on to work in, whatever a user moved meanwhile.  *LEVELS says how far
// above START's directory it was found.  -1 with errno set when there is
// no such root (ENOENT), when START's name passes through a link LINKS
// refuses (ELOOP), or when moves made every attempt inconsistent (EAGAIN).
// A START that does not fit in SIZE bytes is refused rather than cut,
// since the cut text could name another file; so is a candidate marker
// whose name would not fit.
VOLINFO_FOR_TOOL int open_volume_root(const char *start, char *root, std::size_t size,
                                      std::size_t *levels,
                                      start_links links = start_links::follow) noexcept;

// The loader's lookup: opens NAME (the settings file's place) below the
// root of the volume that holds START with FLAGS, and names that root in
// ROOT (SIZE bytes, ending in "/") after the open, by the name the kernel
// gives the file opened, or else by the root's own descriptor, from which
// the file is then opened: ROOT followed by NAME names the file opened.
// The descriptor, or -1 with errno set: with ROOT empty when no root was
// found (as open_volume_root fails), else with ROOT named and the open's
// error.
int open_volume_settings(const char *start, const char *name, int flags, char *root,
                         std::size_t size) noexcept;

// Opens the directory PATH with FLAGS, following no symbolic link in any
// component: at once with openat2 where the kernel has it, else one
// component after the other.  -1 with errno ELOOP when a link is on the way.
VOLINFO_FOR_TOOL int open_directory_without_links(const char *path, int flags) noexcept;

// PATH (SIZE bytes) holds a start path on entry and the root's name, as
// open_volume_root gives it, on success; returns PATH, or nullptr.
char *find_volumeroot(char *path, std::size_t size) noexcept;

// The absolute, link-free name of the open directory DIR, which was opened
// by the name PATH, into NAME (SIZE bytes); its length, or 0 when it has
// none (removed) or it does not fit.
VOLINFO_FOR_TOOL std::size_t directory_name(int dir, const char *path, char *name,
                                            std::size_t size) noexcept;

// PATH becomes the absolute, link-free name of its directory: the path
// itself if it is a directory, else the directory that contains it (a name
// without "/" therefore fails).  No trailing "/", except for "/" itself.  A
// path whose status cannot be taken fails, and so do a directory that may
// not be searched (it could not be entered) and one that has been removed.
VOLINFO_FOR_TOOL char *make_path_absolute(char *path, std::size_t size) noexcept;

}  // namespace vinfo
