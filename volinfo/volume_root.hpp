// Finding a volume's root: the nearest directory at or above a path that
// holds the marker ".AppleDesktop".
//
// The start is opened once; from then on the search works relative to that
// descriptor, climbing by ".." alone, which follows no link: what is found
// is an ancestor of the start, whatever is renamed meanwhile.  The root's
// name is taken from what was found, after it was found: a name worked out
// from the start's could name another directory once the start has moved,
// so every name given out is first proved to lead to the directory it
// names.  None of these functions writes a message or changes the current
// directory: any number of threads may run them at once.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>

#include "for_tool.hpp"

namespace vinfo {

// The marker's name.
inline constexpr const char volume_marker[] = ".AppleDesktop";

// A directory on the way is opened only to be searched.  POSIX has no
// O_PATH, and the C libraries that lack O_SEARCH open it for reading,
// which a directory that may be searched but not read refuses.
#if !VOLINFO_POSIX_ONLY
inline constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
inline constexpr int directory_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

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

// What a writer is shown of the way up from its start to the root: each
// directory the climb passed through below the root, the start's first
// (LEVEL 0), with its status and a name worked out from the start's (for
// messages only).  A move that changed the way meanwhile starts the
// showing over, at level 0.
struct climb_visitor {
  void (*visit)(const struct stat &status, std::size_t level, const char *name,
                void *context) noexcept;
  void *context;
};

// How often a resolution that moves made inconsistent is made again before
// it fails with EAGAIN: a user can keep moving her own directories, and a
// load must end.
inline constexpr int resolution_attempts = 4;

// Who shows that the root found holds the marker still, after the climb
// found it: open_volume_root, or its caller (the loader, whose open of the
// settings file through the marker shows it, and which looks again only
// when that open fails).
enum class marker_check { here, by_caller };

// Whether the directory ROOT holds the marker (a dangling link does not).
VOLINFO_FOR_TOOL bool holds_marker(int root) noexcept;

// The root of the volume that holds START: a descriptor (O_PATH) of the
// directory in which the climb found the marker, shown to hold it still
// (by CHECK's party),
// with that directory's name in ROOT (SIZE bytes), followed by "/" ("/"
// itself for the file-system root).  The name is the root's own: worked
// out from START's, or told by the kernel of the descriptor, and in both
// cases looked up again without following any link and shown to lead to
// the descriptor's directory, whatever a user moved meanwhile.  *LEVELS
// says how far above START's directory it was found.  With VISITOR, it is
// shown the way up (see climb_visitor).  -1 with errno set when there is
// no such root (ENOENT), when START's name passes through a link LINKS
// refuses (ELOOP), when no name from the process's root leads to START's
// directory, and so to the root above it (EXDEV: it lies outside a chroot,
// or on a detached mount), or when moves made every attempt inconsistent
// (EAGAIN; a root whose name no longer leads to it has moved).  A START that does not fit in
// SIZE bytes is refused rather than cut, since the cut text could name
// another file; so is a candidate marker whose name would not fit.
VOLINFO_FOR_TOOL int open_volume_root(const char *start, char *root, std::size_t size,
                                      std::size_t *levels, start_links links = start_links::follow,
                                      const climb_visitor *visitor = nullptr,
                                      marker_check check = marker_check::here) noexcept;

// Opens the directory PATH with FLAGS, following no symbolic link in any
// component: at once with openat2 where the kernel has it, else one
// component after the other.  -1 with errno ELOOP when a link is on the way.
VOLINFO_FOR_TOOL int open_directory_without_links(const char *path, int flags) noexcept;

// PATH (SIZE bytes) holds a start path on entry and the root's name, as
// open_volume_root gives it, on success; returns PATH, or nullptr.
char *find_volumeroot(char *path, std::size_t size) noexcept;

// The absolute, link-free name of the open directory DIR, which was opened
// by the name PATH, into NAME (SIZE bytes), as the kernel tells it (or
// realpath works it out from PATH, where /proc is not mounted), shown to
// lead to DIR; its length, or 0 with errno set: ENOENT when DIR was
// removed, EXDEV when no name from the process's root leads to it,
// ENAMETOOLONG when it does not fit.
VOLINFO_FOR_TOOL std::size_t directory_name(int dir, const char *path, char *name,
                                            std::size_t size) noexcept;

// PATH becomes the absolute, link-free name of its directory: the path
// itself if it is a directory, else the directory that contains it (a name
// without "/" therefore fails).  No trailing "/", except for "/" itself.  A
// path whose status cannot be taken fails, and so do a directory that may
// not be searched (it could not be entered) and one that has been removed.
VOLINFO_FOR_TOOL char *make_path_absolute(char *path, std::size_t size) noexcept;

}  // namespace vinfo
