/*
 * Explains on standard error why no volume was found for a path. The checks run from the path
 * itself outwards: its length, whether it can be reached, whether a file's name includes a
 * directory, and whether that directory has an absolute name. Only then are the directories up to
 * / searched for what kept the marker from being found. The first cause met is the one reported.
 */
#include "common/load_report.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_resolution.hpp"

namespace volinfo_tool {
namespace {

// Both texts are escaped here, so callers pass paths and reasons raw; escaping them earlier would
// double the backslashes.
void say(const char *path, const std::string &reason) {
  tool_error("no volume found for %s: %s\n", escaped(path).c_str(), escaped(reason).c_str());
}

bool out_of_descriptors(int error) {
  // EMFILE is the process's own limit, ENFILE the whole system's.
  return error == EMFILE || error == ENFILE;
}

// Why the search up from the directory DIR (absolute, link-free) found no
// marker: the first candidate that was in the way, else that none exists.
std::string why_no_marker(std::string dir) {
  for (;;) {
    // For / the directory part is left empty, so that the name does not begin with two slashes.
    const std::string candidate = (dir == "/" ? "" : dir) + "/" + vinfo::volume_marker;
    struct stat status {};
    // A name as long as the buffer leaves no room for its closing NUL.
    if (candidate.size() >= vinfo::path_buffer_size) {
      return "the name " + candidate + " is too long for the loader to test";
    }
    if (lstat(candidate.c_str(), &status) == 0) {
      // lstat sees the link itself and stat its target, so success followed by failure means a
      // link that cannot be followed.
      if (S_ISLNK(status.st_mode) && stat(candidate.c_str(), &status) != 0) {
        return candidate + " is a symbolic link that leads nowhere, so it marks no volume";
      }
    } else if (errno == EACCES) {
      return "permission denied looking into " + dir;
    }
    if (dir == "/") return "no directory from there up to / holds .AppleDesktop";
    // Goes up one level: /a/b, /a, then /. DIR must be absolute, since without a slash it would
    // never get shorter and the loop would not end.
    const std::size_t slash = dir.rfind('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

}  // namespace

void report_unreadable_settings(const std::string &root, const std::string &why) {
  tool_error("cannot read the settings of the volume at %s%s%s\n", escaped(root).c_str(),
             why.empty() ? "" : ": ", why.c_str());
}

void report_no_volume(const char *path) {
  // This also guarantees that the copy into the fixed buffer further down fits, NUL included.
  if (std::strlen(path) >= vinfo::path_buffer_size) {
    say(path, "the path is longer than the " + std::to_string(vinfo::path_buffer_size - 1) +
                  " bytes the loader takes");
    return;
  }
  struct stat status {};
  if (stat(path, &status) != 0) {
    // Saved at once, because building the message may change errno.
    const int error = errno;
    tool_error("cannot access %s: %s\n", escaped(path).c_str(),
               out_of_descriptors(error) ? "no free file descriptor" : std::strerror(error));
    return;
  }
  const char *last_slash = std::strrchr(path, '/');
  if (!S_ISDIR(status.st_mode)) {
    // The loader takes a file's directory from the text before its last
    // "/", so a bare file name has none, and neither has one right below /.
    if (last_slash == nullptr) {
      say(path, std::string("name its directory too, as in ./") + path);
      return;
    }
    if (last_slash == path) {
      // PATH begins with its slash here, so /notes is suggested as /./notes.
      say(path, std::string("a file right below / has no directory part; name it as /.") + path);
      return;
    }
  }
  char dir[vinfo::path_buffer_size];
  std::memcpy(dir, path, std::strlen(path) + 1);
  // The absolute name is made in this copy, and the search up starts from it.
  if (vinfo::make_path_absolute(dir, sizeof dir) == nullptr) {
    const int error = errno;
    say(path, out_of_descriptors(error) ? "no free file descriptor"
              : error == EACCES
                  ? "permission denied entering its directory"
                  : std::string("its directory cannot be named: ") + std::strerror(error));
    return;
  }
  say(path, why_no_marker(dir));
}

}  // namespace volinfo_tool
