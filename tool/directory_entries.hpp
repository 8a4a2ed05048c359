// Listing a directory the walk holds open, with one buffer for the whole
// walk: on Linux one getdents64 call reads a typical directory at once, and
// no stream (with its own copy of the descriptor and its status queries)
// is made per directory.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace volinfo_tool {

class directory_entries {
 public:
  // Calls EACH with the name and d_type (DT_UNKNOWN when the file system
  // does not say) of every entry of the open directory DIR but "." and
  // "..".  False with errno set when reading fails part-way.
  bool list(int dir, const std::function<void(std::string_view, unsigned char)> &each);

 private:
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

}  // namespace volinfo_tool
