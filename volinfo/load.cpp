// loadvolinfo: a volume's settings from any path inside it.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "descriptor.hpp"
#include "fork_safety.hpp"
#include "limits.hpp"
#include "messages.hpp"
#include "settings_file.hpp"
#include "settings_load.hpp"
#include "settings_open.hpp"
#include "settings_parser.hpp"
#include "settings_walk.hpp"
#include "volinfo.h"
#include "volume_root.hpp"

namespace {

void log_copy_failure(int error) noexcept {
  char description[vinfo::error_text_size];
  vinfo::log_message({vinfo::fixed("strdup: "),
                      vinfo::fixed(vinfo::error_text(error, description, sizeof description))});
}

bool take_lock_waiting(vinfo::settings_file &file, void *) noexcept {
  return file.lock_shared();
}

}  // namespace

namespace vinfo {
namespace {

// A load that found no root for PATH: said by the result alone, unless
// moves kept it from being found at all, no descriptor was free to look,
// or it has no name that leads to it from here.
int no_root(const char *path) noexcept {
  const int error = errno;
  // Out of descriptors is the host's to hear of: the volume is there.
  if (error == EAGAIN || error == EMFILE || error == ENFILE) {
    log_file_error("error finding volume root", path, error);
  }
  if (error == EXDEV) {
    log_message({fixed("error naming volume root ("), outside(path),
                 fixed("): no name from this process's root leads to it")});
  }
  errno = error;
  return -1;
}

}  // namespace
}  // namespace vinfo

namespace vinfo {

const lock_taker loader_lock_wait = {take_lock_waiting, nullptr};

int read_settings(settings_file &file, const char *file_name, volinfo *vi, const lock_taker &lock,
                  setting_lines *lines) noexcept {
  if (!file.is_open()) {
    log_file_error("error opening volinfo", file_name, errno);
    return -1;
  }
  if (!file.is_readable()) {
    const int error = errno;
    if (error == EINVAL) {
      log_message(
          {fixed("error opening volinfo ("), outside(file_name), fixed("): Not a regular file")});
    } else {
      log_file_error(error == EFBIG ? "error reading volinfo" : "error opening volinfo", file_name,
                     error);
    }
    return -1;
  }
  if (!lock.take(file, lock.context)) {
    // Every failure is said but a wait that a signal interrupted, which is
    // the host's own doing.
    if (errno != EINTR) log_file_error("error reading volinfo", file_name, errno);
    return -1;
  }

  walk_settings(file, [vi, lines](const settings_piece &piece) {
    if (parse_split_line(piece.split, vi) == 0 && lines != nullptr &&
        piece.split.kind == line_kind::known_key) {
      lines->note(piece);
    }
  });
  // A read that fails part-way leaves settings unread, such as a READONLY
  // option, so the load must not pass for complete.
  if (file.read_error() != 0) {
    log_file_error("error reading volinfo", file_name, file.read_error());
    errno = file.read_error();
    return -1;
  }
  file.close_file();
  return 0;
}

}  // namespace vinfo

extern "C" int loadvolinfo(const char *path, struct volinfo *vi) noexcept {
  if (path == nullptr || vi == nullptr) {
    errno = EINVAL;
    return -1;
  }
  *vi = volinfo{};

  // Every descriptor the load opens from here on is kept out of a child
  // that another thread forks meanwhile.
  const vinfo::load_descriptors held;
  char buffer[vinfo::path_buffer_size];
  std::size_t levels = 0;
  vinfo::descriptor root;
  vinfo::settings_opening opening{-1, false};
  bool fits = true;
  for (int attempt = 1;; ++attempt) {
    root.reset(vinfo::open_volume_root(path, buffer, sizeof buffer, &levels,
                                       vinfo::start_links::follow, nullptr,
                                       vinfo::marker_check::by_caller));
    if (root.get() < 0) return vinfo::no_root(path);
    // The loader opens no file whose name it cannot hold whole.
    fits = std::strlen(buffer) + sizeof vinfo::settings_path <= sizeof buffer;
    if (!fits) break;
    opening = vinfo::open_settings_for_load(root.get(), buffer);
    // An open that failed may have found the marker gone since the climb
    // (the start moved meanwhile): the root is then found again.
    if (opening.fd >= 0 || opening.said || vinfo::holds_marker(root.get())) break;
    if (attempt == vinfo::resolution_attempts) {
      errno = EAGAIN;
      return vinfo::no_root(path);
    }
  }
  const int open_error = errno;
  vinfo::settings_file file(opening.fd);
  vi->root_path = strdup(buffer);
  if (vi->root_path == nullptr) {
    log_copy_failure(errno);
    return -1;
  }
  if (!fits) {
    char name[vinfo::path_buffer_size + sizeof vinfo::settings_path];
    std::snprintf(name, sizeof name, "%s%s", buffer, vinfo::settings_path);
    vinfo::log_file_error("error opening volinfo", name, ENAMETOOLONG);
    errno = ENAMETOOLONG;
    return -1;
  }
  if (opening.said) {
    errno = open_error;
    return -1;
  }
  vinfo::append_settings_file_name(buffer, sizeof buffer);
  errno = open_error;
  return vinfo::read_settings(file, buffer, vi, vinfo::loader_lock_wait);
}

extern "C" void volinfo_free_texts(struct volinfo *vi) noexcept {
  if (vi == nullptr) return;
  for (char **text : {&vi->root_path, &vi->cnid_backend, &vi->cnid_dbpath, &vi->volume_codepage,
                      &vi->mac_codepage, &vi->cnid_dbd_host}) {
    std::free(*text);
    *text = nullptr;
  }
}
