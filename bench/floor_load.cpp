/*
 * Finds a volume's root from a start directory, reads its settings file in one buffer and copies
 * out the text values, with as little else as possible. Descriptors carry the search: the start's
 * leads to the root's, and the root's to the settings file. The path string is only cut to match
 * and then checked against the root's descriptor. The copies belong to the floor_texts passed in,
 * which must be empty on entry because its pointers are overwritten without being freed.
 */
#include "floor_load.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vinfo_bench {
namespace {

constexpr const char marker[] = ".AppleDesktop";
constexpr const char settings[] = ".AppleDesktop/.volinfo";
constexpr const char *text_keys[] = {"MAC_CHARSET", "VOL_CHARSET", "CNIDBACKEND", "CNID_DBPATH",
                                     "CNIDDBDHOST"};

// The length is tested first so that the comparison stays within the key. It cannot decide alone:
// ADOUBLE_VER and CNIDDBDPORT are also 11 characters long, but are not texts.
bool is_text_key(const char *key, std::size_t length) {
  if (length != 11) return false;
  for (const char *text_key : text_keys) {
    if (std::memcmp(key, text_key, 11) == 0) return true;
  }
  return false;
}

// "../" LEVELS times, then NAME, into RELATIVE.
void climb_name(std::size_t levels, const char *name, char *relative) {
  // Two levels and the marker give "../../.AppleDesktop"; strcpy supplies the terminator that the
  // copied steps lack.
  for (std::size_t i = 0; i < levels; ++i) std::memcpy(relative + 3 * i, "../", 3);
  std::strcpy(relative + 3 * levels, name);
}

}  // namespace

void floor_texts::release() {
  std::free(root);
  root = nullptr;
  // Cleared pointers make a second release harmless, so the destructor may follow an explicit call
  // and one object can serve many rounds.
  for (char *&text : texts) {
    std::free(text);
    text = nullptr;
  }
}

int floor_load(const char *start_dir, floor_texts &out) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int dir = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, start_dir, &how, sizeof how));
  if (dir < 0) return -1;

  char relative[4096];
  std::size_t levels = 0;
  for (;; ++levels) {
    climb_name(levels, marker, relative);
    struct stat status {};
    if (fstatat(dir, relative, &status, 0) == 0) break;
    if (levels > 4096 / 3) {
      close(dir);
      return -1;
    }
  }

  // The root held as a descriptor, named by the start's name less LEVELS
  // components, and that name proved: looked up again without following a
  // link, it must lead to the same directory.
  climb_name(levels, ".", relative);
  const int root = openat(dir, relative, O_PATH | O_DIRECTORY | O_CLOEXEC);
  close(dir);
  if (root < 0) return -1;
  char path[4096];
  std::strcpy(path, start_dir);
  // Each pass drops one component: with 2 levels, "/tmp/x/volume/level1/level2" becomes
  // "/tmp/x/volume".
  for (std::size_t up = 0; up < levels; ++up) *std::strrchr(path, '/') = '\0';
  // Cutting the last component below the file system's root leaves an empty string, which would
  // not open.
  if (path[0] == '\0') std::strcpy(path, "/");
  const int named = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
  struct stat held {
  }, found{};
  // An inode number is unique only within its device, so both must agree.
  const bool proved = named >= 0 && fstat(named, &found) == 0 && fstat(root, &held) == 0 &&
                      found.st_dev == held.st_dev && found.st_ino == held.st_ino;
  if (named >= 0) close(named);
  if (!proved) {
    close(root);
    return -1;
  }
  out.root = strdup(path);
  open_how file_how{};
  // O_NONBLOCK keeps the open from waiting on something like a FIFO; the S_ISREG test below then
  // rejects it.
  file_how.flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  file_how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = static_cast<int>(syscall(SYS_openat2, root, settings, &file_how, sizeof file_how));
  close(root);
  if (fd < 0) return -1;
  struct stat status {};
  struct flock range {};
  range.l_type = F_RDLCK;
  range.l_whence = SEEK_SET;
  // Start and length are zero, which locks the whole file; the call waits while another holder has
  // a conflicting lock.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fcntl(fd, F_OFD_SETLKW, &range) != 0) {
    close(fd);
    return -1;
  }
  char content[4096];
  std::size_t length = 0;
  // Once the buffer is full the requested size is 0, so read returns 0 and the loop ends there
  // too.
  for (ssize_t got; (got = read(fd, content + length, sizeof content - length)) > 0;) {
    length += static_cast<std::size_t>(got);
  }
  close(fd);

  std::size_t stored = 0;
  for (char *line = content, *end = content + length; line < end;) {
    char *line_end =
        static_cast<char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    // The last line may lack its newline, and then ends with the content.
    if (line_end == nullptr) line_end = end;
    char *colon =
        static_cast<char *>(std::memchr(line, ':', static_cast<std::size_t>(line_end - line)));
    if (colon != nullptr && stored < 5 &&
        is_text_key(line, static_cast<std::size_t>(colon - line))) {
      // Only the first colon splits the line, so a value may hold more of them. For
      // "MAC_CHARSET:MAC_ROMAN" the colon is at 11 and the 9 characters after it are copied.
      out.texts[stored++] = strndup(colon + 1, static_cast<std::size_t>(line_end - colon - 1));
    }
    line = line_end + 1;
  }
  return 0;
}

}  // namespace vinfo_bench
