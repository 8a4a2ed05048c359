// The open settings file of one load: opened, locked for reading, read line
// by line, unlocked and closed within the load that reads it.
#pragma once

#include <cstddef>

#include "file_lock.hpp"
#include "for_tool.hpp"
#include "limits.hpp"

namespace vinfo {

// Where a volume keeps its settings, below its root.
inline constexpr const char settings_dir[] = ".AppleDesktop/";
inline constexpr const char settings_name[] = ".volinfo";
inline constexpr const char settings_path[] = ".AppleDesktop/.volinfo";

// Appends the settings file's place to the volume root's name (ending in
// "/") in BUFFER of SIZE bytes.  False, with BUFFER cut, when the whole
// name does not fit: it must then not be opened.
bool append_settings_file_name(char *buffer, std::size_t size) noexcept;

// The first line of TEXT as read_line reads it into a buffer of
// BUFFER_SIZE bytes: up to and including its line feed, or the whole of
// TEXT, but never more than BUFFER_SIZE - 1 bytes.  Tools that change a
// settings file's text cut it with this, so that they see, and keep, the
// lines the loader parses.
VOLINFO_FOR_TOOL std::size_t line_piece_length(const char *text, std::size_t size,
                                               std::size_t buffer_size = line_buffer_size) noexcept;

// Everyone who may write inside a volume may replace its settings file, so
// it is opened without following a symbolic link in its last component
// (which could lead to a file only the server may read, to a terminal, or
// to a file whose locks the server holds), without making a terminal the
// process's own, without waiting for a FIFO's writer, and not inherited by
// programs the process runs later.  Lines are read as the C library's
// fgets reads them: a line up to and including its line feed, or up to the
// end of the file, or SIZE - 1 bytes when neither comes sooner; reading
// goes on until a read returns nothing.
class VOLINFO_FOR_TOOL settings_file {
 public:
  // How a settings file is opened.
  static const int open_flags;

  // Takes over FD, a settings file opened with open_flags (or -1 when the
  // open failed, with errno set), to be read up to BOUND bytes.  The read
  // buffer is left uninitialised: only what read() put there is ever
  // looked at.
  // cppcheck-suppress uninitMemberVar
  explicit settings_file(int fd, long long bound = max_settings_size) noexcept
      : fd_(fd), bound_(bound), lock_(fd, lock_kind::shared) {}
  ~settings_file();
  settings_file(const settings_file &) = delete;
  settings_file &operator=(const settings_file &) = delete;

  bool is_open() const noexcept { return fd_ >= 0; }

  // Gives the descriptor back to the caller, who holds its locks: it is
  // then neither unlocked nor closed here (closing any descriptor of a
  // file drops the process's record locks on it).
  void give_back() noexcept {
    fd_ = -1;
    lock_ = file_lock(-1, lock_kind::shared);
  }
  int descriptor() const noexcept { return fd_; }

  // Only a regular file of at most the bound is read.
  // Otherwise errno says why: EISDIR for a directory, EINVAL for any other
  // kind of file, EFBIG for one that is too large.
  bool is_readable() noexcept;

  // Takes a shared lock on the whole file, however far it grows, waiting
  // while another process holds a write lock on any part of it: as long as
  // it takes, or as long as volinfo_set_lock_wait allows (then false with
  // errno ETIMEDOUT).  The lock belongs to this open file, not to the
  // process (where the kernel has open-file-description locks), so threads
  // of one process that read the same file keep their locks apart; a
  // record lock of this very process is in its way too, and fails it at
  // once with EDEADLK.  A signal ends a wait without bound when its
  // handler was installed without SA_RESTART (EINTR); a bounded wait goes
  // on to its bound.
  bool lock_shared() noexcept;

  // The same without waiting: false, with errno EAGAIN or EACCES, while a
  // write lock is held.
  bool try_lock_shared() noexcept;

  // Releases the lock taken by lock_shared.
  void unlock() noexcept;

  // The file's shared lock, for a wait of the tool's own.
  file_lock &lock() noexcept { return lock_; }

  // Closes the file, which releases its lock with it: an open-file-
  // description lock goes with the last descriptor of the open file (this
  // one, unless it was duplicated), a record lock with any close.  One
  // system call where unlock and close would make two.
  void close_file() noexcept;

  // Reads the next line into BUFFER (SIZE bytes, at least 2) and ends it
  // with a terminator.  Returns the number of bytes read (NUL bytes among
  // them count), or 0 at the end of the file (BUFFER is then left as it
  // was) or when reading fails.
  std::size_t read_line(char *buffer, std::size_t size) noexcept;

  // The error that ended reading (EFBIG once the file grew beyond the
  // bound while it was read), or 0 when it reached the end.
  int read_error() const noexcept { return error_; }

  // The bytes read from the file so far.
  long long bytes_read() const noexcept { return read_total_; }

 private:
  bool refill() noexcept;
  bool lock_within(int milliseconds) noexcept;

  int fd_;
  long long bound_;
  file_lock lock_;
  bool at_end_ = false;
  int error_ = 0;
  long long read_total_ = 0;  // the bytes read from the file so far
  std::size_t next_ = 0;      // the first byte of the buffer not handed out
  std::size_t filled_ = 0;
  char buffer_[read_buffer_size];
};

}  // namespace vinfo
