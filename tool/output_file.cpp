/*
 * Keeps an old output file whole until its replacement is complete. begin() makes a temporary file
 * beside the target and puts it on standard output, so ordinary printing fills it; commit()
 * restores standard output and renames the file over the target. A non-empty new_name_ marks a
 * replacement still pending, which the destructor throws away.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "escaped_text.hpp"
#include "tool_messages.hpp"

namespace volinfo_tool {

output_file::~output_file() {
  if (new_name_.empty()) return;
  // Not committed: the old output stays.
  std::fflush(stdout);
  if (saved_stdout_ >= 0) {
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
  }
  unlink(new_name_.c_str());
}

bool output_file::begin(const std::string &file, unsigned mode) {
  file_ = file;
  std::vector<char> name(file.begin(), file.end());
  const std::string suffix = ".new.XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0 || fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    // Kept now, as close and unlink may overwrite errno.
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlink(name.data());
    }
    tool_error("cannot write beside %s: %s\n", escaped(file).c_str(), std::strerror(error));
    return false;
  }
  new_name_ = name.data();
  // Text buffered earlier belongs to the old standard output, so it must leave before the switch.
  std::fflush(stdout);
  saved_stdout_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  return true;
}

bool output_file::commit() {
  // Synced before the rename, so that the target's name is not given to data still unwritten.
  const bool written =
      std::fflush(stdout) == 0 && !std::ferror(stdout) && fsync(STDOUT_FILENO) == 0;
  const int error = errno;
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  saved_stdout_ = -1;
  if (!written || rename(new_name_.c_str(), file_.c_str()) != 0) {
    const int failure = written ? errno : error;
    unlink(new_name_.c_str());
    new_name_.clear();
    tool_error("cannot write %s: %s\n", escaped(file_).c_str(), std::strerror(failure));
    return false;
  }
  new_name_.clear();
  return true;
}

}  // namespace volinfo_tool
