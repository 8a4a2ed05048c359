// loadvolinfo: a volume's settings from any path inside it.
#include <fcntl.h>

#include <cerrno>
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
  const vinfo::descriptor root(vinfo::open_volume_root(path, buffer, sizeof buffer, &levels));
  if (root.get() < 0) {
    // No root: said by the result alone, unless moves kept it from being
    // found at all, or it has no name that leads to it from here.
    const int error = errno;
    if (error == EAGAIN) vinfo::log_file_error("error finding volume root", path, EAGAIN);
    if (error == EXDEV) {
      vinfo::log_message({vinfo::fixed("error naming volume root ("), vinfo::outside(path),
                          vinfo::fixed("): no name from this process's root leads to it")});
    }
    errno = error;
    return -1;
  }
  vi->root_path = strdup(buffer);
  if (vi->root_path == nullptr) {
    log_copy_failure(errno);
    return -1;
  }
  if (!vinfo::append_settings_file_name(buffer, sizeof buffer)) {
    char name[vinfo::path_buffer_size + sizeof vinfo::settings_path];
    std::memcpy(name, vi->root_path, std::strlen(vi->root_path));
    std::memcpy(name + std::strlen(vi->root_path), vinfo::settings_path,
                sizeof vinfo::settings_path);
    vinfo::log_file_error("error opening volinfo", name, ENAMETOOLONG);
    errno = ENAMETOOLONG;
    return -1;
  }
  const vinfo::settings_opening opening = vinfo::open_settings_for_load(root.get(), vi->root_path);
  if (opening.said) return -1;
  vinfo::settings_file file(opening.fd);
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
