// The walk's workers, each with a descriptor table of its own.
//
// Threads that share one table take its lock for every open and close,
// and a reference on every call through a descriptor, which a thread with
// a table of its own skips: on many cores the walk then runs as separate
// processes would.  A directory opened by one worker and taken by another
// is handed over whole: the taker copies the descriptor out of the
// opener's table (pidfd_getfd), and the opener closes its own when it next
// looks.  Where the kernel refuses any of it (no PIDFD_THREAD, a seccomp
// filter, unshare refused), workers share the process's table as before;
// a worker refused alone shares it with the reporter.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "check/handed_back.hpp"

namespace volinfo_tool {

class descriptor_tables {
 public:
  // For WORKERS workers, the first of which is the calling thread: it
  // keeps the process's table, table 0.  With fewer than 2 there is that
  // one alone.
  explicit descriptor_tables(unsigned workers);
  ~descriptor_tables();
  descriptor_tables(const descriptor_tables &) = delete;
  descriptor_tables &operator=(const descriptor_tables &) = delete;

  // Run by worker WORKER (1 and up) as it starts; returns once it has a
  // table of its own, or shares the process's.  Every worker must arrive
  // before any goes on.
  void arrive(unsigned worker);

  // Only the first COUNT helper workers were started (no more threads
  // could be): those arrive, and no other is waited for.
  void arrivals_expected(unsigned count);

  // The table of the calling worker.
  unsigned current() const;

  // A descriptor of the calling worker's table for the file that FD is in
  // table TABLE, another worker's, which holds it meanwhile: a copy, or -1
  // with errno set.
  int copy_here(unsigned table, int fd) const;

  // Closes FD of table TABLE: at once when it is the caller's, else as
  // soon as a worker of that table calls close_handed_back.
  void close(unsigned table, int fd);

  // Closes what other workers left to the calling worker's table.
  void close_handed_back();
  bool has_closes_here() const;

  // Whether the workers have tables of their own.
  bool private_tables() const { return private_; }

 private:
  struct worker_table {
    pid_t thread = 0;         // the worker's, once it arrived
    int pidfd = -1;           // of that thread, in every table
    unsigned number = 0;      // the table the worker uses: its own, or 0
    handed_back<int> closes;  // what other workers opened in this table and left
  };

  bool private_ = false;
  std::vector<std::unique_ptr<worker_table>> workers_;
  std::mutex arrival_;
  std::condition_variable all_arrived_;
  unsigned arrived_ = 0;
  unsigned expected_ = 0;  // the helper workers that will arrive
  bool opened_ = false;    // every arrived worker's pidfd is open
  void open_pidfds();      // run with arrival_ held, by the last to arrive
};

}  // namespace volinfo_tool
