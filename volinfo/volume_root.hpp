// Finding a volume's root: the nearest directory at or above a path that
// holds the marker ".AppleDesktop".
//
// The start is opened once and named once; from then on the search works
// relative to that descriptor, climbing by ".." alone, which follows no
// link: what is found is an ancestor of the start, whatever is renamed
// meanwhile.  None of these functions writes a message or changes the
// current directory: any number of threads may run them at once.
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

// The loader's first step, both halves.  BUFFER (SIZE bytes) receives the absolute,
// link-free name of the root of the volume that holds START, followed by
// "/" ("/" itself for the file-system root).  The result is a descriptor
// (O_PATH) from which the root lies *LEVELS directories up, to be reached
// with open_above; -1 when there is no such root.  A START that does not
// fit in SIZE bytes is refused rather than cut, since the cut text could
// name another file; so is a candidate marker whose name would not fit.
// LINKS says whether START's name may pass through symbolic links (the
// loader's may; a writer's may not: -1 with errno ELOOP then).
VOLINFO_FOR_TOOL int open_volume_start(const char *start, char *buffer, std::size_t size,
                                       std::size_t *levels,
                                       start_links links = start_links::follow) noexcept;

// Opens the directory PATH with FLAGS, following no symbolic link in any
// component: at once with openat2 where the kernel has it, else one
// component after the other.  -1 with errno ELOOP when a link is on the way.
VOLINFO_FOR_TOOL int open_directory_without_links(const char *path, int flags) noexcept;

// Opens NAME (relative, without "..") in the directory LEVELS above DIR,
// climbing there by ".." alone, with FLAGS; the descriptor, or -1.
VOLINFO_FOR_TOOL int open_above(int dir, std::size_t levels, const char *name, int flags) noexcept;

// PATH (SIZE bytes) holds a start path on entry and the root's name, as
// open_volume_start gives it, on success; returns PATH, or nullptr.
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
