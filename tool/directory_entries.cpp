/*
 * Reads an open directory from its current offset to the end, passing names to a callback straight
 * from the read buffer, through getdents64 on Linux and readdir elsewhere.
 */
#include "directory_entries.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace volinfo_tool {
namespace {

bool is_dot_or_dot_dot(std::string_view name) {
  return name == "." || name == "..";
}

}  // namespace

// A name is valid only during its callback; on Linux a nested call on this object would overwrite
// records still unread.
bool directory_entries::list(int dir,
                             const std::function<void(std::string_view, unsigned char)> &each) {
#ifdef __linux__
  for (;;) {
    const ssize_t got = getdents64(dir, buffer_.data(), buffer_.size());
    if (got < 0) return false;
    if (got == 0) return true;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto *entry = reinterpret_cast<const dirent64 *>(buffer_.data() + at);
      // Records vary in length, so d_reclen finds the next one.
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (!is_dot_or_dot_dot(name)) each(name, entry->d_type);
    }
  }
#else
  // closedir closes the stream's descriptor, so a duplicate keeps the caller's open.
  const int listing = dup(dir);
  DIR *stream = listing < 0 ? nullptr : fdopendir(listing);
  if (stream == nullptr) {
    if (listing >= 0) close(listing);
    return false;
  }
  errno = 0;
  while (const dirent *entry = readdir(stream)) {
    const std::string_view name(entry->d_name);
    if (!is_dot_or_dot_dot(name)) each(name, entry->d_type);
  }
  const int error = errno;
  closedir(stream);
  errno = error;
  return error == 0;
#endif
}

}  // namespace volinfo_tool
