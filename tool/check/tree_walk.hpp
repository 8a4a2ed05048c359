// The walk of volinfo check over the trees below its PATHs, on several
// workers.  A worker takes a directory and opens each of its
// subdirectories in turn, relative to the directory's descriptor (no
// links, no other file system unless asked), and reads it; one that has
// subdirectories of its own, or is a volume to examine, waits with its
// descriptor for a worker of its own, in the queue of the worker that
// found it.  Each worker takes what it found itself, in the order of a
// walk on one thread (depth first, names in order), and another's when it
// has none; what the workers find is reported in that order as soon as
// everything before it is, so that the output is the same whatever the
// number of workers and streams all the same.
//
// The descriptors held stay within a budget: when it is spent, idle ones
// are closed, the oldest first, to be opened again when their turn comes,
// name by name from an ancestor still held (or the PATH) with the same
// refusals, and used only if it is still the directory it was (same device
// and inode).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "check/check_options.hpp"
#include "check/volume_checker.hpp"

namespace volinfo_tool {

struct walk_limits {
  unsigned workers = 1;
  std::size_t descriptors = 64;  // directory descriptors held at once, at most
  // When the check must end; what is left then is not looked at.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// The workers and the descriptor budget that fit in OPTIONS.jobs and the
// process's limit on open files.
walk_limits walk_limits_for(const check_options &options);

// Walks the trees below PATHS (the administrator's: a link there is
// followed), reporting to CHECKER; SHOW_PROGRESS shows on a terminal how
// far it has got.  False when a PATH itself could not be walked.
bool walk_trees(const std::vector<const char *> &paths, const check_options &options,
                const walk_limits &limits, volume_checker &checker, bool show_progress);

}  // namespace volinfo_tool
