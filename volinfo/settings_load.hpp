// Reading an open settings file into a record: the part of a load after
// the volume's root was found.  loadvolinfo runs it; the volinfo tool runs
// it too, on a settings file it reached through descriptors of its own and
// with a lock wait that has a deadline.
#pragma once

#include "for_tool.hpp"
#include "keyword_tables.hpp"
#include "settings_file.hpp"
#include "volinfo.h"

namespace vinfo {

// How a load takes the settings file's shared lock: TAKE returns true once
// the lock is held.
struct lock_taker {
  bool (*take)(settings_file &file, void *context) noexcept;
  void *context;
};

// Waits for the lock as long as it takes, as loadvolinfo does.
extern VOLINFO_FOR_TOOL const lock_taker loader_lock_wait;

// Checks that FILE (opened with settings_file::open_flags, or -1 with errno
// telling why it could not be) is a regular file within the bound, locks
// it with LOCK, and parses its lines into *VI, reporting what cannot be
// used; FILE_NAME names it in messages.  0 once it was locked and read to
// its end; -1 after a message when it could not be opened, was no regular
// file or too large, or a read failed, and without one when it could not
// be locked.
// With LINES, each line whose value it stored is noted there, so that
// the lines that set the record's fields can be told.
class setting_lines;

VOLINFO_FOR_TOOL int read_settings(settings_file &file, const char *file_name, volinfo *vi,
                                   const lock_taker &lock, setting_lines *lines = nullptr) noexcept;

}  // namespace vinfo
