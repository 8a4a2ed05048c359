// The open settings file of one load: opened, locked for reading, read line
// by line, unlocked and closed within the load that reads it.
#pragma once

#include <cstddef>

#include "limits.hpp"

namespace vinfo {

// Where a volume keeps its settings, below its root.
inline constexpr const char settings_dir[] = ".AppleDesktop/";
inline constexpr const char settings_name[] = ".volinfo";

// Appends the settings file's place to the volume root's name (ending in
// "/") in BUFFER of SIZE bytes.  False, with BUFFER cut, when the whole
// name does not fit: it must then not be opened.
bool append_settings_file_name(char *buffer, std::size_t size) noexcept;

// Reads lines exactly as the C library's fgets does — a line up to and
// including its line feed, or up to the end of the file, or SIZE - 1 bytes
// when neither comes sooner; NUL bytes are data like any other; the end of
// the file and a read error are final — from a buffer of its own, which
// spares the stream's allocation and its per-call work.  The end of the
// file is where its size said when it was opened (writers change it only
// under a write lock, which the shared lock keeps out), so no read is spent
// on learning it; a file whose size says 0, as many in /proc do, is read
// until a read returns nothing.
class settings_file {
 public:
  // Opens NAME for reading; the descriptor is not inherited by programs the
  // caller runs later.  Opening does not wait for a writer, should NAME be
  // a FIFO.
  explicit settings_file(const char *name) noexcept;
  ~settings_file();
  settings_file(const settings_file &) = delete;
  settings_file &operator=(const settings_file &) = delete;

  bool is_open() const noexcept { return fd_ >= 0; }

  // Only a regular file is read: a FIFO would keep a load waiting and a
  // device such as /dev/zero would never end.  Otherwise errno says why:
  // EISDIR for a directory, EINVAL for any other kind of file.  Ask it once
  // the lock is held: it takes the size at which reading ends.
  bool is_regular() noexcept;

  // Takes a shared lock on the whole file, however far it grows, waiting
  // while another process holds a write lock on any part of it.
  bool lock_shared() noexcept;

  // Releases the lock taken by lock_shared.
  void unlock() noexcept;

  // Reads the next line into BUFFER (SIZE bytes, at least 2) and ends it
  // with a terminator.  Returns the number of bytes read, or 0 at the end
  // of the file (BUFFER is then left as it was) or when a read fails.
  std::size_t read_line(char *buffer, std::size_t size) noexcept;

  // The length of the last line read as a zero-terminated text: its bytes
  // up to the first NUL byte, if it holds one.
  std::size_t last_text_length() const noexcept { return last_text_length_; }

  // True once a read has failed for another reason than the end of the file.
  bool read_failed() const noexcept { return failed_; }

 private:
  bool refill() noexcept;

  int fd_;
  long long size_ = 0;        // the file's size when it was opened
  long long read_total_ = 0;  // the bytes read from it so far
  bool locked_ = false;
  bool at_end_ = false;
  bool failed_ = false;
  std::size_t next_ = 0;  // the first byte of the buffer not handed out
  std::size_t filled_ = 0;
  bool filled_without_nul_ = true;  // no NUL byte among the filled bytes
  std::size_t last_text_length_ = 0;
  char buffer_[stream_buffer_size];
};

}  // namespace vinfo
