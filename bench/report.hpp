// The table of ratios that bench/run prints from one run of the suite.
#pragma once

namespace vinfo_bench {

// Reads Google Benchmark's JSON results and the strace log of the probe,
// prints the ratios against their floors (as a table, or as JSON with
// AS_JSON) and returns 0, or 1 when the results cannot be read.
int print_report(const char *results_file, const char *trace_file, bool as_json);

}  // namespace vinfo_bench
