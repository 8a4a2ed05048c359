#include "common/settings/settings_change.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "common/escaped_text.hpp"
#include "common/settings/settings_lint.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings_file.hpp"

extern char **environ;

namespace volinfo_tool {
namespace {

using vinfo::descriptor;

// New files are named so, beside the file they replace.
constexpr char new_file_prefix[] = ".volinfo-new.";

// Where a file's access ACL is kept, as an extended attribute.
constexpr char access_acl[] = "system.posix_acl_access";

// How often a writer starts again because another writer replaced the
// file while it waited, before it gives up.
constexpr int most_attempts = 100;

bool fail(const std::string &what, const std::string &file, int error) {
  tool_error("%s %s: %s\n", what.c_str(), escaped(file).c_str(), std::strerror(error));
  return false;
}

bool refuse(const std::string &file, const std::string &why) {
  tool_error("refusing to change %s: %s\n", escaped(file).c_str(), why.c_str());
  return false;
}

// Reads the whole of FILE into CONTENT through the module's reader, as
// the loader reads it: at most its bound (EFBIG beyond).  FILE stays open,
// and so does its lock, which closing any descriptor of it could drop.
bool read_as_loader(int file, std::string &content) {
  content.clear();
  vinfo::settings_file reader(file);
  char line[vinfo::line_buffer_size];
  for (std::size_t got; (got = reader.read_line(line, sizeof line)) > 0;) content.append(line, got);
  const int error = reader.read_error();
  reader.give_back();
  errno = error;
  return error == 0;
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

// A file without a name that holds CONTENT, read from its start; -1 on
// failure.  Its descriptor is inherited by programs this one starts.
int anonymous_file(std::string_view content) {
  descriptor file(memfd_create("volinfo-diff", 0));
  if (file.get() < 0 || !write_all(file.get(), content) || lseek(file.get(), 0, SEEK_SET) != 0) {
    return -1;
  }
  return file.release();
}

// Prints a unified diff of OLD and NEW, labelled with FILE, by diff(1),
// each of its lines with its controls made visible.  False after a
// message when the diff could not be made.
bool print_diff(const std::string &file, const std::string &old_content,
                const std::string &new_content) {
  const descriptor old_file(anonymous_file(old_content));
  const descriptor new_file(anonymous_file(new_content));
  int pipe_ends[2];
  if (old_file.get() < 0 || new_file.get() < 0 || pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return fail("cannot compare the old and the new content of", file, errno);
  }
  descriptor from_diff(pipe_ends[0]);
  descriptor to_us(pipe_ends[1]);
  const std::string label = escaped(file);
  const std::string new_label = label + " (new)";
  const char *const argv[] = {"diff",        "-u",        "--label",
                              label.c_str(), "--label",   new_label.c_str(),
                              "/dev/fd/3",   "/dev/fd/4", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_us.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, old_file.get(), 3);
  posix_spawn_file_actions_adddup2(&actions, new_file.get(), 4);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, "diff", &actions, nullptr, const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  to_us.reset();
  if (spawned != 0) return fail("cannot run diff(1) for", file, spawned);

  FILE *diff = fdopen(from_diff.release(), "r");
  char *line = nullptr;
  std::size_t capacity = 0;
  for (ssize_t length; diff != nullptr && (length = getline(&line, &capacity, diff)) > 0;) {
    const bool ends = line[length - 1] == '\n';
    std::printf(
        "%s\n",
        escaped(std::string_view(line, static_cast<std::size_t>(length - (ends ? 1 : 0)))).c_str());
  }
  std::free(line);
  if (diff != nullptr) std::fclose(diff);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // diff exits with 1 when the files differ, as they do here.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    tool_error("diff(1) failed to compare the old and the new content of %s\n",
               escaped(file).c_str());
    return false;
  }
  return true;
}

std::string new_file_name() {
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, "%s%d.%08x", new_file_prefix, static_cast<int>(getpid()),
                static_cast<unsigned>(random()));
  return name;
}

// Gives FILE exactly the access ACL of OLD (an open file), none when it has
// none: a default ACL of the directory would otherwise give the new file
// rights the old one did not grant.
bool copy_access_acl(int old, int file) {
  std::vector<char> acl(256);
  for (;;) {
    const ssize_t size = fgetxattr(old, access_acl, acl.data(), acl.size());
    if (size >= 0) {
      return fsetxattr(file, access_acl, acl.data(), static_cast<std::size_t>(size), 0) == 0;
    }
    if (errno == ERANGE && acl.size() < (1u << 20)) {
      acl.resize(acl.size() * 4);
      continue;
    }
    if (errno != ENODATA && errno != ENOTSUP) return false;
    return fremovexattr(file, access_acl) == 0 || errno == ENODATA || errno == ENOTSUP;
  }
}

// What the new file takes over: from the file it replaces, or, for a file
// that did not exist, from the directory (and then its rules apply).
struct new_file_origin {
  int old = -1;  // the file replaced, or -1
  uid_t owner;
  gid_t group;
  mode_t mode;
};

// Writes CONTENT to a new file in DIR, made like ORIGIN says, flushed to
// disk; its name, or an empty text after a message.  A file that replaces
// another is made without any access until it has the old one's owner,
// ACL and mode, so that no one may open it with rights the old file did
// not give before its content is written.  FILE keeps it open, under a
// write lock: a file that is linked into place has two names until the
// new one goes, and the lock keeps other writers from finding it so.
std::string write_new_file(int dir, const std::string &dir_name, const std::string &content,
                           const new_file_origin &origin, descriptor &file) {
  const std::string name = new_file_name();
  // A file made new is the owner's alone: whoever may open a settings
  // file may hold a read lock on it, and so stall every writer.
  const mode_t made_mode = origin.old >= 0 ? 0 : 0600;
  file.reset(openat(dir, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, made_mode));
  if (file.get() < 0) {
    fail("cannot create a new settings file in", dir_name, errno);
    return {};
  }
  const auto given_up = [&](const char *what) {
    const int error = errno;
    unlinkat(dir, name.c_str(), 0);
    fail(what, dir_name, error);
    return std::string();
  };
  struct stat made {};
  const bool owned = fstat(file.get(), &made) == 0 &&
                     ((made.st_uid == origin.owner && made.st_gid == origin.group) ||
                      fchown(file.get(), origin.owner, origin.group) == 0);
  if (!owned) return given_up("cannot give the new settings file the owner of the old one in");
  if (origin.old >= 0 &&
      (!copy_access_acl(origin.old, file.get()) || fchmod(file.get(), origin.mode) != 0)) {
    return given_up("cannot give the new settings file the access rights of the old one in");
  }
  if (vinfo::file_lock lock(file.get(), vinfo::lock_kind::exclusive); !lock.try_take()) {
    return given_up("cannot lock a new settings file in");
  }
  if (!write_all(file.get(), content) || fsync(file.get()) != 0) {
    return given_up("cannot write a new settings file in");
  }
  return name;
}

// One attempt at the change, its outcome in RESULT; nullopt when another
// writer replaced the file while this one waited for it, so that the
// caller starts again.  False after a message when the change failed.
std::optional<bool> try_change(int dir, const std::string &name, const std::string &shown_name,
                               const wanted_change &wanted, const change_options &options,
                               const wait_limit &wait, change_result &result) {
  const std::string dir_name = shown_name.substr(0, shown_name.rfind('/') + 1);
  descriptor file(
      openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  // A missing file holds no key: a removal finds nothing to remove.
  if (file.get() < 0 && errno != ENOENT) {
    return fail("cannot open", shown_name, errno);
  }
  struct stat status {};
  std::string content;
  if (file.get() >= 0) {
    if (fstat(file.get(), &status) != 0) return fail("cannot read", shown_name, errno);
    if (!S_ISREG(status.st_mode)) return refuse(shown_name, "it is not a regular file");
    if (status.st_size > vinfo::max_settings_size) {
      return refuse(shown_name, "it is larger than the " +
                                    std::to_string(vinfo::max_settings_size) +
                                    " bytes the loader reads");
    }
    vinfo::file_lock lock(file.get(), vinfo::lock_kind::exclusive);
    switch (wait_for_lock(lock, shown_name, wait)) {
      case lock_outcome::taken: break;
      case lock_outcome::gave_up:
        report_lock_given_up(shown_name, options.wait, lock_holder(lock));
        return false;
      case lock_outcome::failed: return fail("cannot lock", shown_name, errno);
    }
    // Another writer may have put a new file in its place meanwhile.
    struct stat current {};
    if (fstatat(dir, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0 ||
        current.st_dev != status.st_dev || current.st_ino != status.st_ino) {
      return std::nullopt;
    }
    // A writer that made the file holds its lock until the file has its one
    // name: only under the lock do its links count.
    if (fstat(file.get(), &status) != 0) return fail("cannot read", shown_name, errno);
    if (status.st_nlink > 1) {
      return refuse(shown_name, "it has " + std::to_string(status.st_nlink) +
                                    " links; replacing it would split them");
    }
    if (!read_as_loader(file.get(), content)) {
      if (errno == EFBIG) {
        return refuse(shown_name, "it grew larger than the " +
                                      std::to_string(vinfo::max_settings_size) +
                                      " bytes the loader reads");
      }
      return fail("cannot read", shown_name, errno);
    }
  } else if (fstat(dir, &status) != 0) {
    return fail("cannot read", dir_name, errno);
  }

  std::optional<std::string> changed = with_wanted_change(content, wanted, shown_name);
  if (!changed) {
    result.outcome = change_outcome::refused;
    return true;
  }
  result.content = std::move(*changed);
  if (result.content == content) return true;
  result.outcome = change_outcome::changed;
  const std::string &new_content = result.content;
  // A file the loader would refuse leaves the volume without settings.
  if (new_content.size() > static_cast<std::size_t>(vinfo::max_settings_size)) {
    return refuse(shown_name, "the changed file would hold " + std::to_string(new_content.size()) +
                                  " bytes, more than the " +
                                  std::to_string(vinfo::max_settings_size) +
                                  " bytes the loader reads");
  }
  if (options.dry_run) {
    return !options.show_diff ||
           print_diff(shown_name, file.get() >= 0 ? content : std::string(), new_content);
  }
  if (file.get() >= 0) remove_leftovers(dir);
  const new_file_origin origin{file.get(), status.st_uid, status.st_gid,
                               static_cast<mode_t>(status.st_mode & 01777)};
  descriptor new_file;
  const std::string new_name = write_new_file(dir, dir_name, new_content, origin, new_file);
  if (new_name.empty()) return false;
  // Without a file to lock, only one writer may make it: the others find
  // it there and start again.
  const bool placed = file.get() >= 0 ? renameat(dir, new_name.c_str(), dir, name.c_str()) == 0
                                      : linkat(dir, new_name.c_str(), dir, name.c_str(), 0) == 0;
  const int error = errno;
  if (file.get() < 0 || !placed) unlinkat(dir, new_name.c_str(), 0);
  if (!placed) {
    // A file made meanwhile (or a writer that found one and cleared away
    // this new file): start again with it.
    if (file.get() < 0 && (error == EEXIST || error == ENOENT)) return std::nullopt;
    return fail("cannot replace", shown_name, error);
  }
  if (fsync(dir) != 0) return fail("cannot flush", dir_name, errno);
  return true;  // closing the old file releases its lock
}

}  // namespace

change_result change_settings_file(int dir, const std::string &name, const std::string &shown,
                                   const wanted_change &wanted, const change_options &options) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(options.wait.seconds));
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    const double left = std::chrono::duration<double>(deadline - clock::now()).count();
    change_result result{change_outcome::unchanged, shown, {}};
    const std::optional<bool> done =
        try_change(dir, name, shown, wanted, options, wait_limit{left > 0 ? left : 0}, result);
    if (!done) continue;
    if (!*done) result.outcome = change_outcome::failed;
    return result;
  }
  tool_error("gave up changing %s: other writers kept replacing it\n", escaped(shown).c_str());
  return {change_outcome::failed, shown, {}};
}

std::optional<settings_text> read_settings_text(int dir, const std::string &name,
                                                const std::string &shown, const wait_limit &wait) {
  const descriptor file(openat(dir, name.c_str(), vinfo::settings_file::open_flags));
  if (file.get() < 0 && errno == ENOENT) return settings_text{{}, false};
  struct stat status {};
  bool read = file.get() >= 0 && fstat(file.get(), &status) == 0;
  if (read && !S_ISREG(status.st_mode)) {
    refuse(shown, "it is not a regular file");
    return std::nullopt;
  }
  vinfo::file_lock lock(file.get(), vinfo::lock_kind::shared);
  const lock_outcome locked = read ? wait_for_lock(lock, shown, wait) : lock_outcome::failed;
  if (locked == lock_outcome::gave_up) {
    report_lock_given_up(shown, wait, lock_holder(lock));
    return std::nullopt;
  }
  settings_text text{{}, true};
  read = read && locked == lock_outcome::taken && read_as_loader(file.get(), text.content);
  if (!read) {
    fail("cannot read", shown, errno);
    return std::nullopt;
  }
  return text;  // closing the file releases its lock
}

change_result change_volume_settings(const char *path, const wanted_change &wanted,
                                     const change_options &options) {
  const bool sets = makes_missing_file(wanted);
  if (sets && !line_is_sound(wanted.key, value_to_write(wanted))) {
    return {change_outcome::refused, {}, {}};
  }
  const std::optional<settings_dir> found = locate_settings_dir_for_writing(path);
  if (!found) return {change_outcome::failed, {}, {}};
  return change_settings_file(found->dir.get(), vinfo::settings_name, found->file_name, wanted,
                              options);
}

}  // namespace volinfo_tool
