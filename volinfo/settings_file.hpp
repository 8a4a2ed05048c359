// The open settings file of one load: opened, locked for reading, unlocked
// and closed within the load that reads it.
#pragma once

#include <cstdio>

namespace vinfo {

class settings_file {
 public:
  // Opens NAME for reading; the descriptor is not inherited by programs the
  // caller runs later.
  explicit settings_file(const char *name) noexcept;
  ~settings_file();
  settings_file(const settings_file &) = delete;
  settings_file &operator=(const settings_file &) = delete;

  bool is_open() const noexcept { return stream_ != nullptr; }

  // Takes a shared lock on the whole file, however far it grows, waiting
  // while another process holds a write lock on any part of it.
  bool lock_shared() noexcept;

  // Releases the lock taken by lock_shared.
  void unlock() noexcept;

  // Reads the next line, or a piece of SIZE - 1 bytes of a longer line.
  // Returns false at the end of the file or on a read error.
  bool read_line(char *buffer, int size) noexcept;

  // True once a read has failed for another reason than the end of the file.
  bool read_failed() const noexcept;

 private:
  std::FILE *stream_;
  bool locked_ = false;
};

}  // namespace vinfo
