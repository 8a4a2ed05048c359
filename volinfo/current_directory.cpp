#include "current_directory.hpp"

#include <fcntl.h>
#include <unistd.h>

#ifndef O_PATH
#define O_PATH O_RDONLY  // Systems without O_PATH need read access instead.
#endif

namespace vinfo {

// O_PATH needs no read permission, so a directory that may be entered but
// not listed can still be returned to.
directory_visit::directory_visit() noexcept : home_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

directory_visit::~directory_visit() {
  leave();
  if (home_ >= 0) close(home_);
}

bool directory_visit::enter(const char *dir) noexcept {
  if (home_ < 0 || chdir(dir) != 0) return false;
  away_ = true;
  return true;
}

bool directory_visit::leave() noexcept {
  if (!away_) return true;
  if (fchdir(home_) != 0) return false;
  away_ = false;
  return true;
}

}  // namespace vinfo
