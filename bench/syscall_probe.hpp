// One load, one floor and one old load between marker calls (getppid), so
// that an strace log tells how many system calls each made.
#pragma once

#include <iterator>

namespace vinfo_bench {

// The depths the probe runs at, in order.
inline constexpr int probe_depths[] = {1, 8, 32};

// Runs the three once each for a start at each of probe_depths below a
// volume root, between markers; 0 when all succeeded.
int run_syscall_probe();

struct probe_counts {
  int load = 0, floor = 0, reference = 0;
};

// Counts each one's calls in the strace log TRACE_FILE of a probe run, a
// row for each of probe_depths.
bool count_probe_syscalls(const char *trace_file, probe_counts (&counts)[std::size(probe_depths)]);

}  // namespace vinfo_bench
