/*
 * Lists directories, sorts gathered names and opens subdirectories for a walk. A listing passes
 * each entry to a callback straight from the read buffer; names worth keeping go into one block of
 * text with an offset for each, which is sorted and emptied when it is taken. One directory's
 * names must therefore be taken before the next one's are added. Failures are returned with errno
 * set.
 */
#include "check/directory_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace volinfo_tool {
namespace {

bool is_dot_or_dot_dot(std::string_view name) {
  return name == "." || name == "..";
}

// A directory opened during a walk: listed, flushed never, written never.
constexpr int walk_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

// Reads on from the descriptor's current position, so a directory already listed to its end yields
// nothing more. On Linux the name passed to the callback lies in buffer_ and is gone after the
// next read.
bool directory_entries::list_through(int dir, entry_call each, void *context) {
#ifdef __linux__
  for (;;) {
    const ssize_t got = getdents64(dir, buffer_.data(), buffer_.size());
    if (got < 0) return false;
    if (got == 0) return true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto *entry = reinterpret_cast<const dirent64 *>(buffer_.data() + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (!is_dot_or_dot_dot(name)) each(context, name, entry->d_type);
    }
  }
#else
  // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
  // dir stays open for the caller.
  const int listing = dup(dir);
  DIR *stream = listing < 0 ? nullptr : fdopendir(listing);
  if (stream == nullptr) {
    if (listing >= 0) close(listing);
    return false;
  }
  errno = 0;
  while (const dirent *entry = readdir(stream)) {
    const std::string_view name(entry->d_name);
    if (!is_dot_or_dot_dot(name)) each(context, name, entry->d_type);
  }
  const int error = errno;
  closedir(stream);
  errno = error;
  return error == 0;
#endif
}

// Offsets stay valid when name_text_ grows and moves, as pointers would not.
void directory_entries::add_name(std::string_view name) {
  name_starts_.push_back(static_cast<std::uint32_t>(name_text_.size()));
  name_text_ += name;
  name_text_ += '\0';
}

std::string directory_entries::sorted_names() {
  const char *text = name_text_.data();
  // Only the offsets move: "b" then "a" gives the starts 0 and 2, sorted to 2 and 0, and the
  // result is "a" and "b", each ended by a NUL.
  std::sort(name_starts_.begin(), name_starts_.end(), [text](std::uint32_t a, std::uint32_t b) {
    return std::strcmp(text + a, text + b) < 0;
  });
  std::string sorted;
  sorted.reserve(name_text_.size());
  for (const std::uint32_t start : name_starts_)
    sorted.append(text + start, std::strlen(text + start) + 1);
  // What a huge directory needed is not kept for the rest of the walk.
  constexpr std::size_t kept_room = 1 << 20;
  name_text_.clear();
  name_starts_.clear();
  // clear() keeps the capacity; swapping with an empty string gives it up.
  if (name_text_.capacity() > kept_room) std::string().swap(name_text_);
  if (name_starts_.capacity() > kept_room / 4) std::vector<std::uint32_t>().swap(name_starts_);
  return sorted;
}

int subdirectory_opener::open(int parent, const char *name) {
#if defined(SYS_openat2) && !VOLINFO_POSIX_ONLY
  if (!cross_mounts_ && !openat2_refused_) {
    open_how how{};
    how.flags = walk_dir_flags;
    how.resolve = RESOLVE_NO_XDEV;
    const long fd = syscall(SYS_openat2, parent, name, &how, sizeof how);
    // A mount point (rare) is looked at closer below: a bind mount of the
    // walk's own file system is walked, as the device says.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EXDEV)) {
      return static_cast<int>(fd);
    }
    // ENOSYS or EPERM turns openat2 off for later calls too, while EXDEV sends only this name to
    // the device comparison below.
    if (errno != EXDEV) openat2_refused_ = true;
  }
#endif
  const int fd = openat(parent, name, walk_dir_flags);
  if (fd < 0 || cross_mounts_) return fd;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (status.st_dev != device_) {
    close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

}  // namespace volinfo_tool
