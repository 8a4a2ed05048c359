// loadvolinfo: a volume's settings from any path inside it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "limits.hpp"
#include "messages.hpp"
#include "settings_file.hpp"
#include "settings_load.hpp"
#include "settings_parser.hpp"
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

const lock_taker wait_for_lock = {take_lock_waiting, nullptr};

int read_settings(settings_file &file, const char *file_name, volinfo *vi, const lock_taker &lock,
                  const line_observer *observer) noexcept {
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
  if (!lock.take(file, lock.context)) return -1;

  char line[line_buffer_size];
  // The file's line number: a line longer than the buffer comes in pieces,
  // of which only the last ends with a line feed.
  unsigned number = 1;
  for (std::size_t got; (got = file.read_line(line, sizeof line)) != 0;) {
    const bool ends_line = line[got - 1] == '\n';
    const split_line_result split = split_line(line, std::strlen(line));
    if (parse_split_line(split, vi) == 0 && split.kind == line_kind::known_key &&
        observer != nullptr) {
      observer->took_effect(observer->context, *split.row, number);
    }
    if (ends_line) ++number;
  }
  // A read that fails part-way leaves settings unread, such as a READONLY
  // option, so the load must not pass for complete.
  if (file.read_error() != 0) {
    log_file_error("error reading volinfo", file_name, file.read_error());
    return -1;
  }
  file.close_file();
  return 0;
}

}  // namespace vinfo

extern "C" int loadvolinfo(const char *path, struct volinfo *vi) noexcept {
  if (path == nullptr || vi == nullptr) return -1;
  *vi = volinfo{};

  char buffer[vinfo::path_buffer_size];
  std::size_t levels = 0;
  const int start = vinfo::open_volume_start(path, buffer, sizeof buffer, &levels);
  if (start < 0) return -1;

  int result = -1;
  vi->root_path = strdup(buffer);
  if (vi->root_path == nullptr) {
    log_copy_failure(errno);
  } else if (!vinfo::append_settings_file_name(buffer, sizeof buffer)) {
    char name[vinfo::path_buffer_size + sizeof vinfo::settings_path];
    std::memcpy(name, vi->root_path, std::strlen(vi->root_path));
    std::memcpy(name + std::strlen(vi->root_path), vinfo::settings_path,
                sizeof vinfo::settings_path);
    vinfo::log_file_error("error opening volinfo", name, ENAMETOOLONG);
  } else {
    vinfo::settings_file file(
        vinfo::open_above(start, levels, vinfo::settings_path, vinfo::settings_file::open_flags));
    result = vinfo::read_settings(file, buffer, vi, vinfo::wait_for_lock);
  }
  close(start);
  return result;
}

extern "C" void volinfo_free_texts(struct volinfo *vi) noexcept {
  if (vi == nullptr) return;
  for (char **text : {&vi->root_path, &vi->cnid_backend, &vi->cnid_dbpath, &vi->volume_codepage,
                      &vi->mac_codepage, &vi->cnid_dbd_host}) {
    std::free(*text);
    *text = nullptr;
  }
}
