// Finding a volume's root: the nearest directory at or above a path that
// holds the marker ".AppleDesktop".
//
// Each function works in place on the caller's buffer PATH of SIZE bytes,
// which holds a zero-terminated path on entry; it returns PATH on success
// and nullptr on failure (the buffer's content is then unspecified).  None
// writes a message, and none changes the current directory: any number of
// threads may run them at once.
#pragma once

#include <cstddef>

namespace vinfo {

// The marker's name as find_in_path expects it, with its leading "/".
inline constexpr const char volume_marker[] = "/.AppleDesktop";

// PATH becomes the absolute, link-free name of the volume root followed by
// "/": "/" itself when the root is the file-system root.
char *find_volumeroot(char *path, std::size_t size) noexcept;

// BUFFER (SIZE bytes) receives the root of the volume that holds START.  A
// START that does not fit is refused rather than cut, since the cut text
// could name another file.
char *volume_root_of(const char *start, char *buffer, std::size_t size) noexcept;

// The loader's first step: BUFFER (SIZE bytes) receives the root of the
// volume that holds START, as volume_root_of gives it, and the result is a
// descriptor (O_PATH) of START's directory, which lies *LEVELS directories
// below the root; -1 when there is no such root.  Through this descriptor
// the root's files can be reached by ".." alone (open_above), which follows
// no link and so leads to the start's own ancestor, even while others
// rename directories.
int open_volume_start(const char *start, char *buffer, std::size_t size,
                      std::size_t *levels) noexcept;

// Opens NAME (relative, without "..") in the directory LEVELS above DIR,
// climbing there by ".." alone, with FLAGS; the descriptor, or -1.
int open_above(int dir, std::size_t levels, const char *name, int flags) noexcept;

// PATH becomes the absolute, link-free name of its directory: the path
// itself if it is a directory, else the directory that contains it (a name
// without "/" therefore fails).  No trailing "/", except for "/" itself.  A
// path whose status cannot be taken fails, and so do a directory that may
// not be searched (it could not be entered) and one that has been removed.
char *make_path_absolute(char *path, std::size_t size) noexcept;

// PATH holds an absolute directory name and NAME begins with "/".  Tries
// PATH, then each directory above it up to "/", for an entry NAME of any
// kind (a symbolic link counts if it leads somewhere) and leaves in PATH the
// first directory that has one, followed by "/".  A candidate whose name
// does not fit in SIZE bytes counts as absent.
char *find_in_path(char *path, const char *name, std::size_t size) noexcept;

}  // namespace vinfo
