// Listing a directory the walk holds open, with one buffer for the whole
// walk: on Linux one getdents64 call reads a typical directory at once, and
// no stream (with its own copy of the descriptor and its status queries)
// is made per directory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace volinfo_tool {

class directory_entries {
 public:
  // Calls EACH with the name and d_type (DT_UNKNOWN when the file system
  // does not say) of every entry of the open directory DIR but "." and
  // "..".  False with errno set when reading fails part-way.  EACH is
  // called through a plain pointer: a walk lists every directory, and a
  // std::function of a few references would be an allocation apiece.
  template <typename Each>
  bool list(int dir, Each &&each) {
    return list_through(
        dir,
        [](void *context, std::string_view name, unsigned char type) {
          (*static_cast<std::remove_reference_t<Each> *>(context))(name, type);
        },
        &each);
  }

  // Keeps NAME, of the directory being listed, for sorted_names.
  void add_name(std::string_view name);

  // The names kept since the last call in byte order, each ended by a
  // NUL, in one text; they are then forgotten.  A directory of a million
  // names costs their bytes and four more each, not a string apiece.
  std::string sorted_names();

 private:
  using entry_call = void (*)(void *context, std::string_view name, unsigned char type);
  bool list_through(int dir, entry_call each, void *context);

  std::vector<char> buffer_ = std::vector<char>(32 * 1024);
  std::string name_text_;                   // the names kept, each ended by a NUL
  std::vector<std::uint32_t> name_starts_;  // where each begins in name_text_
};

// Opens the subdirectories of a walk: each relative to its parent's
// descriptor, never through a link, and, unless CROSS_MOUNTS, never onto
// another file system than the walk's top (on DEVICE).  Where the kernel
// has openat2, its RESOLVE_NO_XDEV makes the open itself tell a mount
// point, so that only a mount point costs a status query, not every
// directory.
class subdirectory_opener {
 public:
  subdirectory_opener(bool cross_mounts, dev_t device)
      : cross_mounts_(cross_mounts), device_(device) {}

  // The open directory NAME of PARENT, or -1 with errno set: EXDEV for a
  // directory on another file system; ELOOP, ENOTDIR or ENOENT for a name
  // that is no longer a directory.  Threads may open at once.
  int open(int parent, const char *name);

 private:
  bool cross_mounts_;
  dev_t device_;
  // The kernel or a sandbox refuses openat2; the walk's workers share it.
  std::atomic<bool> openat2_refused_{false};
};

}  // namespace volinfo_tool
