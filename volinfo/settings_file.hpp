// The open settings file of one load: opened, locked for reading, unlocked
// and closed within the load that reads it.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vinfo {

// Where a volume keeps its settings, below its root.
inline constexpr const char settings_dir[] = ".AppleDesktop/";
inline constexpr const char settings_name[] = ".volinfo";

// Appends the settings file's place to the volume root's name (ending in
// "/") in BUFFER of SIZE bytes.  False, with BUFFER cut, when the whole
// name does not fit: it must then not be opened.
bool append_settings_file_name(char *buffer, std::size_t size) noexcept;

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

  // True once a read has met the end of the file.
  bool at_end() const noexcept;

  // The offset of the next byte to read, or -1 if unknown.
  long position() const noexcept;

 private:
  std::FILE *stream_;
  bool locked_ = false;
};

}  // namespace vinfo
