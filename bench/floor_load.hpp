// The least work a safe, thread-safe load of the typical settings file can
// do: the system calls it cannot avoid and the copies of the texts it must
// store.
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

// For START_DIR, a directory inside a volume: its absolute, link-free name
// without changing directory (open, readlink of /proc/self/fd, close), one
// status query per candidate marker, then the settings file opened without
// following a link, its status, lock, reads until one returns nothing,
// unlock and close (at most 4096 bytes), storing the root and the text
// values.  Returns 0, or -1 when something fails.
int floor_load(const char *start_dir, floor_texts &out);

}  // namespace vinfo_bench
