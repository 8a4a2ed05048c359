#include "settings_file.hpp"

#include <fcntl.h>

#include "bounded_string.hpp"

namespace vinfo {
namespace {

// A lock request or release over the whole file, however far it grows.
int whole_file_lock(std::FILE *stream, int command, short type) noexcept {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return fcntl(fileno(stream), command, &range);
}

}  // namespace

bool append_settings_file_name(char *buffer, std::size_t size) noexcept {
  return bounded_append(buffer, settings_dir, size) < size &&
         bounded_append(buffer, settings_name, size) < size;
}

settings_file::settings_file(const char *name) noexcept : stream_(std::fopen(name, "re")) {}

settings_file::~settings_file() {
  unlock();
  if (stream_ != nullptr) std::fclose(stream_);
}

bool settings_file::lock_shared() noexcept {
  locked_ = whole_file_lock(stream_, F_SETLKW, F_RDLCK) == 0;
  return locked_;
}

void settings_file::unlock() noexcept {
  if (!locked_) return;
  whole_file_lock(stream_, F_SETLK, F_UNLCK);
  locked_ = false;
}

bool settings_file::read_line(char *buffer, int size) noexcept {
  return std::fgets(buffer, size, stream_) != nullptr;
}

bool settings_file::read_failed() const noexcept {
  return std::ferror(stream_) != 0;
}

bool settings_file::at_end() const noexcept {
  return std::feof(stream_) != 0;
}

long settings_file::position() const noexcept {
  return std::ftell(stream_);
}

}  // namespace vinfo
