// One load, one floor and one old load between marker calls (getppid), so
// that an strace log tells how many system calls each made.
#pragma once

namespace vinfo_bench {

// Runs the three once each for a start DEPTH levels below a volume root,
// between markers; 0 when all succeeded.
int run_syscall_probe(int depth);

struct probe_counts {
  int load = 0, floor = 0, reference = 0;
};

// Counts each one's calls in the strace log TRACE_FILE of a probe run.
bool count_probe_syscalls(const char *trace_file, probe_counts &counts);

}  // namespace vinfo_bench
