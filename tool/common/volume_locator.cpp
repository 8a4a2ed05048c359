/*
 * Finds the root of the volume that holds a path, keeps it as an open descriptor, and opens the
 * settings or their directory relative to it. For writers the climb also records each directory it
 * passes, and locate_volume refuses the volume when one of them could be written by others.
 * Writers then go through open_settings_dir_for_writing, which refuses a linked marker. Locating
 * and opening for writing print their own message before they fail, so callers only pass the
 * failure on.
 */
#include "common/volume_locator.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/escaped_text.hpp"
#include "common/load_report.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {
namespace {

// A directory a writer lists, flushes and creates files in.
constexpr int writable_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The result is the failed descriptor, so callers can return this call directly. ERROR is passed
// in because errno may have changed since the failure.
int fail(const std::string &what, const std::string &file, int error) {
  tool_error("%s %s: %s\n", what.c_str(), escaped(file).c_str(), std::strerror(error));
  return -1;
}

}  // namespace

std::string located_volume::settings_file_name() const {
  return root_ + vinfo::settings_path;
}

// NAME is relative to the held descriptor, so renaming the root meanwhile does not change which
// directory is searched.
int located_volume::open_below_root(const char *name, int flags) const {
  return openat(dir_.get(), name, flags);
}

int located_volume::open_settings(vinfo::refused_marker_link *refused) const {
  return vinfo::open_settings_below(dir_.get(), vinfo::settings_file::open_flags, refused);
}

void report_refused_marker_link(const located_volume &volume,
                                const vinfo::refused_marker_link &refused) {
  tool_error(
      "cannot read %s: not following a symbolic link whose owner (uid %lu) is neither root nor "
      "the owner of where it leads (uid %lu)\n",
      escaped(volume.root() + vinfo::volume_marker).c_str(),
      static_cast<unsigned long>(refused.link_owner),
      static_cast<unsigned long>(refused.target_owner));
}

namespace {

// A directory on a writer's way up from its PATH to the volume's root.
struct passed_directory {
  uid_t owner;
  mode_t mode;
  std::string name;
};

// Called by the climb once for each directory; CONTEXT is the vector that locate_volume owns.
// Level 0 starts a new climb, so what an earlier attempt recorded is dropped.
void note_passed(const struct stat &status, std::size_t level, const char *name,
                 void *context) noexcept {
  auto &passed = *static_cast<std::vector<passed_directory> *>(context);
  if (level == 0) passed.clear();  // shown again after a move
  try {
    passed.push_back({status.st_uid, status.st_mode, name});
  } catch (...) {
    // The owner -1 matches neither root nor an ordinary owner, so writable_by_others picks this
    // entry and the change is refused instead of the directory going unchecked. Should this push
    // throw as well, noexcept ends the process.
    passed.push_back({static_cast<uid_t>(-1), 0, {}});  // no room: counts as anyone's
  }
}

// Who owns the settings file of the volume rooted at DIR: the file's owner,
// or where there is none yet, the owner of the directory it would be made
// in (the marker, else the root).
uid_t settings_owner(int dir) {
  struct stat status {};
  // The order matters: the first name that exists decides. Links are not followed, so a linked
  // marker counts with the owner of the link itself.
  for (const char *name : {vinfo::settings_path, vinfo::volume_marker, "."}) {
    if (fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0) return status.st_uid;
  }
  // With no owner to be found, only directories owned by root pass the check.
  return 0;
}

// The first directory of PASSED that someone other than root and OWNER may
// write, or nullptr.
const passed_directory *writable_by_others(const std::vector<passed_directory> &passed,
                                           uid_t owner) {
  for (const passed_directory &dir : passed) {
    // Both the owner and the mode must pass. A directory of root's with mode 0775 is refused for
    // its group write bit, and one with 1777 too, as the sticky bit earns no exception; 0755 owned
    // by root or OWNER passes.
    if ((dir.owner != 0 && dir.owner != owner) || (dir.mode & (S_IWGRP | S_IWOTH)) != 0) {
      return &dir;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<located_volume> locate_volume(const char *path, vinfo::start_links links) {
  char root[vinfo::path_buffer_size];
  std::size_t levels = 0;
  std::vector<passed_directory> passed;
  const vinfo::climb_visitor visitor{note_passed, &passed};
  // Only writers hand over the visitor. For readers PASSED stays empty, so the check of the way up
  // further down finds nothing to refuse.
  vinfo::descriptor dir(
      vinfo::open_volume_root(path, root, sizeof root, &levels, links,
                              links == vinfo::start_links::refuse ? &visitor : nullptr));
  // The tests from here on read the errno that open_volume_root left, so nothing that may change
  // it can come between them; each branch that prints returns at once. For readers ELOOP falls
  // through to the general report.
  if (dir.get() < 0 && errno == ELOOP && links == vinfo::start_links::refuse) {
    tool_error(
        "refusing to change the volume of %s: its name passes through a "
        "symbolic link; name the volume by its real path\n",
        escaped(path).c_str());
    return std::nullopt;
  }
  if (dir.get() < 0 && errno == EAGAIN) {
    tool_error(
        "cannot find the volume of %s: its directories kept moving while it was looked for\n",
        escaped(path).c_str());
    return std::nullopt;
  }
  if (dir.get() < 0 && errno == EXDEV) {
    tool_error("cannot name the volume root of %s: no name from this process's root leads to it\n",
               escaped(path).c_str());
    return std::nullopt;
  }
  // The climb stops where it runs out of descriptors: that is no verdict
  // on what lies above.
  if (dir.get() < 0 && (errno == EMFILE || errno == ENFILE)) {
    tool_error("cannot find the volume of %s: no free file descriptor\n", escaped(path).c_str());
    return std::nullopt;
  }
  if (dir.get() < 0) {
    report_no_volume(path);
    return std::nullopt;
  }
  if (const passed_directory *open = writable_by_others(passed, settings_owner(dir.get()))) {
    tool_error(
        "refusing to change the volume %s from %s: the way up passes through %s, which someone "
        "other than root and the settings file's owner may write; name the volume's root "
        "instead\n",
        escaped(root).c_str(), escaped(path).c_str(), escaped(open->name).c_str());
    return std::nullopt;
  }
  return located_volume(root, std::move(dir));
}

int open_settings_dir_for_writing(const located_volume &volume) {
  const std::string dir = volume.root() + vinfo::settings_dir;
  // A file that the loader could not open must not pass for written.
  const std::string file = volume.settings_file_name();
  // The buffer must also hold the closing NUL, so a name of exactly path_buffer_size bytes is
  // already too long.
  if (file.size() >= vinfo::path_buffer_size) {
    tool_error(
        "cannot change %s: its name is %zu bytes long, more than the %zu the loader takes, "
        "so the loader could never read it\n",
        escaped(file).c_str(), file.size(), vinfo::path_buffer_size - 1);
    return -1;
  }
  const int opened = volume.open_below_root(vinfo::volume_marker, writable_dir_flags);
  if (opened >= 0) return opened;
  // Saved before the probe below, whose own calls may overwrite errno.
  const int error = errno;
  // With O_DIRECTORY and O_NOFOLLOW together a symbolic link may be reported as ENOTDIR, just as a
  // plain file is. Looking at the entry itself tells the two apart, so that the message names the
  // real cause.
  if (error == ELOOP || error == ENOTDIR) {
    struct stat status {};
    const vinfo::descriptor probe(volume.open_below_root(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (probe.get() >= 0 &&
        fstatat(probe.get(), vinfo::volume_marker, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      return fail("cannot write through the symbolic link", dir.substr(0, dir.size() - 1), ELOOP);
    }
  }
  return fail("cannot open", dir, error);
}

std::optional<settings_dir> locate_settings_dir_for_writing(const char *path) {
  const std::optional<located_volume> volume = locate_volume(path, vinfo::start_links::refuse);
  if (!volume) return std::nullopt;
  vinfo::descriptor dir(open_settings_dir_for_writing(*volume));
  if (dir.get() < 0) return std::nullopt;
  // The names are copied because VOLUME and its root descriptor end here; the returned directory
  // descriptor stays open on its own.
  return settings_dir{std::move(dir), volume->root(), volume->settings_file_name()};
}

int open_file_dir_for_writing(const std::string &file, std::string &name) {
  const std::size_t slash = file.rfind('/');
  name = slash == std::string::npos ? file : file.substr(slash + 1);
  // "a/b" gives the directory "a" and the name "b"; "/b" gives "/", since cutting at the slash
  // would leave nothing; "b" alone gives ".".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : file.substr(0, slash);
  // A name ending in a slash leaves the last component empty and is refused, as "." and ".." are,
  // because it can only mean a directory.
  if (name.empty() || name == "." || name == "..") {
    return fail("cannot write", file, EISDIR);
  }
  const int opened =
      vinfo::open_directory_without_links(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened >= 0) return opened;
  const int error = errno;
  if (error == ELOOP) {
    tool_error(
        "refusing to write %s: its name passes through a symbolic link; "
        "name the file by its real path\n",
        escaped(file).c_str());
    return -1;
  }
  return fail("cannot open the directory of", file, error);
}

}  // namespace volinfo_tool
