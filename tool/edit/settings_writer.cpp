#include "settings_writer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "descriptor.hpp"
#include "limits.hpp"
#include "settings_file.hpp"
#include "escaped_text.hpp"

extern char **environ;

namespace volinfo_tool {
namespace {

using vinfo::descriptor;

// New files are named so, beside the file they replace.
constexpr char new_file_prefix[] = ".volinfo-new.";

// The largest file a change reads.
constexpr off_t max_edited_size = 16 << 20;

bool fail(const std::string &what, const std::string &file, int error) {
  std::fprintf(stderr, "volinfo: %s %s: %s\n", what.c_str(), escaped(file).c_str(),
               std::strerror(error));
  return false;
}

bool whole_file_lock(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &range) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool read_all(int fd, std::string &content) {
  content.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > static_cast<std::size_t>(max_edited_size)) {
      errno = EFBIG;
      return false;
    }
  }
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = write(fd, content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Removes the new files that writers killed part-way left in DIR.  Only the
// writer that holds the lock on the current file makes new files, so every
// one found while it is held is left over.
void remove_leftovers(int dir) {
  const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR *stream = fdopendir(listing);
  if (stream == nullptr) {
    close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent *entry = readdir(stream)) {
    if (std::strncmp(entry->d_name, new_file_prefix, sizeof new_file_prefix - 1) == 0) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  closedir(stream);
  for (const std::string &name : leftovers) unlinkat(dir, name.c_str(), 0);
}

// Prints a unified diff of OLD and NEW, labelled with FILE, by diff(1).
void print_diff(const std::string &file, const std::string &old_content,
                const std::string &new_content) {
  char folder[] = "/tmp/volinfo-diff-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  const std::string old_file = std::string(folder) + "/old",
                    new_file = std::string(folder) + "/new";
  FILE *out = std::fopen(old_file.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(old_content.data(), 1, old_content.size(), out);
    std::fclose(out);
  }
  out = std::fopen(new_file.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(new_content.data(), 1, new_content.size(), out);
    std::fclose(out);
  }
  // The diff's lines quote the file: each is printed with its controls
  // made visible, as everything else the tool prints from a file.
  const std::string label = escaped(file);
  const std::string new_label = label + " (new)";
  const char *const argv[] = {"diff",           "-u",
                              "--label",        label.c_str(),
                              "--label",        new_label.c_str(),
                              old_file.c_str(), new_file.c_str(),
                              nullptr};
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    pid_t child = 0;
    const bool started = posix_spawnp(&child, "diff", &actions, nullptr,
                                      const_cast<char *const *>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    FILE *diff = fdopen(pipe_ends[0], "r");
    char *line = nullptr;
    std::size_t capacity = 0;
    for (ssize_t length; diff != nullptr && (length = getline(&line, &capacity, diff)) > 0;) {
      const bool ends = line[length - 1] == '\n';
      std::printf("%s\n",
                  escaped(std::string_view(line, static_cast<std::size_t>(length - (ends ? 1 : 0))))
                      .c_str());
    }
    std::free(line);
    if (diff != nullptr) std::fclose(diff);
    if (started) waitpid(child, nullptr, 0);
  }
  unlink(old_file.c_str());
  unlink(new_file.c_str());
  rmdir(folder);
}

std::string new_file_name() {
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, "%s%d.%08x", new_file_prefix, static_cast<int>(getpid()),
                static_cast<unsigned>(random()));
  return name;
}

// Writes CONTENT to a new file in DIR with OWNER, GROUP and MODE, flushed
// to disk; its name, or an empty text after a message.
std::string write_new_file(int dir, const std::string &dir_name, const std::string &content,
                           uid_t owner, gid_t group, mode_t mode) {
  const std::string name = new_file_name();
  descriptor file(openat(dir, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    fail("cannot create a new settings file in", dir_name, errno);
    return {};
  }
  struct stat made {};
  const bool owned =
      fstat(file.get(), &made) == 0 &&
      ((made.st_uid == owner && made.st_gid == group) || fchown(file.get(), owner, group) == 0);
  const int chown_error = errno;
  if (!owned) {
    unlinkat(dir, name.c_str(), 0);
    fail("cannot give the new settings file the owner of the old one in", dir_name, chown_error);
    return {};
  }
  if (fchmod(file.get(), mode) != 0 || !write_all(file.get(), content) || fsync(file.get()) != 0) {
    const int error = errno;
    unlinkat(dir, name.c_str(), 0);
    fail("cannot write a new settings file in", dir_name, error);
    return {};
  }
  return name;
}

}  // namespace

bool rewrite_settings(const std::string &root, const settings_change &change,
                      const rewrite_options &options) {
  return rewrite_file(root + vinfo::settings_dir, vinfo::settings_name, change, options);
}

bool rewrite_file(const std::string &dir_name, const std::string &name,
                  const settings_change &change, const rewrite_options &options) {
  const std::string file_name =
      dir_name + (dir_name.empty() || dir_name.back() == '/' ? "" : "/") + name;
  // Without its trailing "/", so that O_NOFOLLOW holds for the last name.
  std::string dir_path = dir_name;
  while (dir_path.size() > 1 && dir_path.back() == '/') dir_path.pop_back();
  const descriptor dir(open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                  (options.follow_dir_link ? 0 : O_NOFOLLOW)));
  if (dir.get() < 0) {
    const int error = errno;
    struct stat link {};
    if (!options.follow_dir_link && lstat(dir_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return fail("cannot write through the symbolic link", dir_path, ELOOP);
    }
    return fail("cannot open", dir_name, error);
  }

  for (;;) {
    descriptor file(
        openat(dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 && !(errno == ENOENT && options.create)) {
      return fail("cannot open", file_name, errno);
    }
    struct stat status {};
    std::string content;
    if (file.get() >= 0) {
      if (fstat(file.get(), &status) != 0) return fail("cannot read", file_name, errno);
      if (!S_ISREG(status.st_mode)) return fail("refusing", file_name, EINVAL);
      if (!whole_file_lock(file.get(), F_WRLCK)) return fail("cannot lock", file_name, errno);
      // Another writer may have put a new file in its place meanwhile.
      struct stat current {};
      if (fstatat(dir.get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0 ||
          current.st_dev != status.st_dev || current.st_ino != status.st_ino) {
        continue;
      }
      if (!read_all(file.get(), content)) return fail("cannot read", file_name, errno);
    } else {
      // A new file belongs to the owner of .AppleDesktop.
      if (fstat(dir.get(), &status) != 0) return fail("cannot read", dir_name, errno);
      status.st_mode = 0644;
    }

    const std::optional<std::string> changed = change(content, file.get() >= 0);
    if (!changed || *changed == content) return true;
    if (options.dry_run) {
      print_diff(file_name, file.get() >= 0 ? content : std::string(), *changed);
      return true;
    }
    if (file.get() >= 0) remove_leftovers(dir.get());
    const std::string new_name = write_new_file(dir.get(), dir_name, *changed, status.st_uid,
                                                status.st_gid, status.st_mode & 07777);
    if (new_name.empty()) return false;
    // Without a file to lock, only one writer may make it: the others find
    // it there and start again.
    const bool placed = file.get() >= 0
                            ? renameat(dir.get(), new_name.c_str(), dir.get(), name.c_str()) == 0
                            : linkat(dir.get(), new_name.c_str(), dir.get(), name.c_str(), 0) == 0;
    const int error = errno;
    if (file.get() < 0) unlinkat(dir.get(), new_name.c_str(), 0);
    if (!placed) {
      // A file made meanwhile (or a writer that found one and cleared away
      // this new file): start again with it.
      if (file.get() < 0 && (error == EEXIST || error == ENOENT)) continue;
      if (file.get() >= 0) unlinkat(dir.get(), new_name.c_str(), 0);
      return fail("cannot replace", file_name, error);
    }
    if (fsync(dir.get()) != 0) return fail("cannot flush", dir_name, errno);
    return true;  // closing the old file releases its lock
  }
}

}  // namespace volinfo_tool
