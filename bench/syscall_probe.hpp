// One load and one floor load between markers, for strace to count their
// system calls: getppid() calls mark the start, the middle and the end.
#pragma once

namespace vinfo_bench {

// Returns the process's exit status.
int run_syscall_probe(int depth);

// Counts the system calls between the markers in an strace log: the load's
// and the floor's.  False when the log holds no three markers.
bool count_probe_syscalls(const char *trace_file, int &load_calls, int &floor_calls);

}  // namespace vinfo_bench
