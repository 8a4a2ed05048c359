// The least work a load of the typical settings file can do: the system
// calls it cannot avoid and the copies of the texts it must store.
#pragma once

#include <string>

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

// How the floor turns the start directory into its absolute, link-free
// name: through /proc (open, readlink, close: the fewest system calls), or
// by a round trip through the current directory (open ".", chdir, getcwd,
// fchdir, close: more calls, but cheaper ones).
enum class resolution { proc_fd, current_directory };

// For START_DIR, a directory inside a volume: its resolved name, one status
// query per candidate marker, then open, lock, read to the end, unlock and
// close the settings file (at most 4096 bytes), storing the root and the
// text values.  Returns 0, or -1 when something fails.
int floor_load(const char *start_dir, floor_texts &out, resolution how = resolution::proc_fd);

}  // namespace vinfo_bench
