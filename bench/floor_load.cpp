#include "floor_load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vinfo_bench {
namespace {

constexpr const char marker[] = "/.AppleDesktop";
constexpr const char settings[] = ".AppleDesktop/.volinfo";
constexpr const char *text_keys[] = {"MAC_CHARSET", "VOL_CHARSET", "CNIDBACKEND", "CNID_DBPATH",
                                     "CNIDDBDHOST"};

bool is_text_key(const char *key, std::size_t length) {
  if (length != 11) return false;
  for (const char *text_key : text_keys) {
    if (std::memcmp(key, text_key, 11) == 0) return true;
  }
  return false;
}

int lock(int fd, short type, int command) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return fcntl(fd, command, &range);
}

// The resolved name of START_DIR in PATH; its length, or -1.
ssize_t resolve(const char *start_dir, char *path, std::size_t size) {
  const int dir = open(start_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  const ssize_t resolved = readlink(link, path, size);
  close(dir);
  return resolved;
}

}  // namespace

void floor_texts::release() {
  std::free(root);
  root = nullptr;
  for (char *&text : texts) {
    std::free(text);
    text = nullptr;
  }
}

int floor_load(const char *start_dir, floor_texts &out) {
  char path[4096];
  const ssize_t resolved = resolve(start_dir, path, sizeof path - sizeof marker);
  if (resolved <= 0) return -1;

  std::size_t dir_end = path[resolved - 1] == '/' ? static_cast<std::size_t>(resolved) - 1
                                                  : static_cast<std::size_t>(resolved);
  for (;;) {
    std::memcpy(path + dir_end, marker, sizeof marker);
    struct stat status {};
    if (stat(path, &status) == 0) break;
    if (dir_end == 0) return -1;
    path[dir_end] = '\0';
    dir_end = static_cast<std::size_t>(std::strrchr(path, '/') - path);
  }
  path[dir_end] = '/';
  path[dir_end + 1] = '\0';
  out.root = strdup(path);
  std::memcpy(path + dir_end + 1, settings, sizeof settings);

  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  lock(fd, F_RDLCK, F_SETLKW);
  char content[4096];
  std::size_t length = 0;
  for (ssize_t got; (got = read(fd, content + length, sizeof content - length)) > 0;) {
    length += static_cast<std::size_t>(got);
  }
  lock(fd, F_UNLCK, F_SETLK);
  close(fd);

  std::size_t stored = 0;
  for (char *line = content, *end = content + length; line < end;) {
    char *line_end =
        static_cast<char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (line_end == nullptr) line_end = end;
    char *colon =
        static_cast<char *>(std::memchr(line, ':', static_cast<std::size_t>(line_end - line)));
    if (colon != nullptr && stored < 5 &&
        is_text_key(line, static_cast<std::size_t>(colon - line))) {
      out.texts[stored++] = strndup(colon + 1, static_cast<std::size_t>(line_end - colon - 1));
    }
    line = line_end + 1;
  }
  return 0;
}

}  // namespace vinfo_bench
