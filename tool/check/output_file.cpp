#include "check/output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"

namespace volinfo_tool {
namespace {

// What a new file's name adds to FILE's: mkostemp's six letters replace
// the X's.
constexpr char new_suffix[] = ".new.XXXXXX";
constexpr std::size_t new_suffix_length = sizeof new_suffix - 1;

// Whether NAME is one a run would give a new file beside BASE.
bool is_new_name(const char *name, const std::string &base) {
  const std::size_t length = std::strlen(name);
  return length == base.size() + new_suffix_length &&
         base.compare(0, base.size(), name, base.size()) == 0 &&
         std::strncmp(name + base.size(), new_suffix, new_suffix_length - 6) == 0;
}

// Removes the new files beside BASE in DIR that killed runs left: those
// no run holds its lock on any more.  A file that a run still writes is
// locked by it (flock, which goes with the run's last descriptor).
void remove_leftovers(const std::string &dir, const std::string &base) {
  DIR *listing = opendir(dir.c_str());
  if (listing == nullptr) return;
  const int dir_fd = dirfd(listing);
  while (const dirent *entry = readdir(listing)) {
    if (!is_new_name(entry->d_name, base)) continue;
    const int fd =
        openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dir_fd, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

}  // namespace

output_file::~output_file() {
  if (saved_stdout_ < 0) return;
  // Not committed: the old output stays.
  std::fflush(stdout);
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  if (!unnamed_) unlink(new_name_.c_str());
}

bool output_file::begin(const std::string &file, unsigned mode) {
  file_ = file;
  const std::size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : file.substr(0, slash);
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  remove_leftovers(dir, base);
  // An unnamed file, where the file system has them, is gone with the run
  // that made it, however it ends; it gets a name only once it is whole.
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
  unnamed_ = fd >= 0;
  new_name_ = file + new_suffix;
  if (!unnamed_) fd = mkostemp(new_name_.data(), O_CLOEXEC);
  // Locked for as long as this run writes it, so that another run's
  // cleaning leaves it be.
  if (fd < 0 || fchmod(fd, static_cast<mode_t>(mode)) != 0 || flock(fd, LOCK_EX) != 0) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      if (!unnamed_) unlink(new_name_.c_str());
    }
    tool_error("cannot write beside %s: %s\n", escaped(file).c_str(), std::strerror(error));
    return false;
  }
  std::fflush(stdout);
  saved_stdout_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  return true;
}

bool output_file::name_unnamed() {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", STDOUT_FILENO);
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    new_name_ = file_ + new_suffix;
    for (std::size_t i = new_name_.size() - 6; i < new_name_.size(); ++i) {
      new_name_[i] = letters[random() % (sizeof letters - 1)];
    }
    // Through /proc, or else by the descriptor itself, which only a
    // process that may search every directory (root) may do.
    if (linkat(AT_FDCWD, link, AT_FDCWD, new_name_.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST &&
         linkat(STDOUT_FILENO, "", AT_FDCWD, new_name_.c_str(), AT_EMPTY_PATH) == 0)) {
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool output_file::commit() {
  bool written = std::fflush(stdout) == 0 && !std::ferror(stdout) && fsync(STDOUT_FILENO) == 0;
  if (written && unnamed_) written = name_unnamed();
  const int error = errno;
  dup2(saved_stdout_, STDOUT_FILENO);
  close(saved_stdout_);
  saved_stdout_ = -1;
  if (!written || rename(new_name_.c_str(), file_.c_str()) != 0) {
    const int failure = written ? errno : error;
    if (!unnamed_) unlink(new_name_.c_str());
    tool_error("cannot write %s: %s\n", escaped(file_).c_str(), std::strerror(failure));
    return false;
  }
  return true;
}

}  // namespace volinfo_tool
