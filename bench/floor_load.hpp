// The least work a safe, thread-safe load of the typical settings file can
// do: the system calls no such load can avoid and the copies of the texts
// it must store.
#pragma once

namespace vinfo_bench {

struct floor_texts {
  char *root = nullptr;
  char *texts[5] = {};  // the values of the five text keys, in file order

  floor_texts() = default;
  ~floor_texts() { release(); }
  floor_texts(const floor_texts &) = delete;
  floor_texts &operator=(const floor_texts &) = delete;
  void release();
};

// For START_DIR, the absolute, link-free name of a directory inside a
// volume (no ".", ".." or "//"): the start opened with
// openat2(RESOLVE_NO_SYMLINKS), which follows no link; one status
// query per candidate marker relative to that descriptor ("../" repeated);
// the root opened from it, and named by START_DIR less as many components
// as it lies above, a name proved by opening it again without following a
// link and comparing the two directories' device and inode (two status
// queries and a close); the settings file opened from the root with no
// link on the way; its status, an open-file-description lock, reads until
// one returns nothing (at most 4096 bytes) and the closes, the lock going
// with the file.  Stores the root and the text values.  Returns 0, or -1
// when something fails.
int floor_load(const char *start_dir, floor_texts &out);

}  // namespace vinfo_bench
