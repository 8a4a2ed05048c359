// The benchmark program: Google Benchmark's own options, plus
//   --syscall-probe            one load, floor and old load a depth, between markers (for strace)
//   --report RESULTS TRACE     the ratio table from a run's JSON and the probe's log
//   --report-json RESULTS TRACE  the same as JSON
//   --tool-figures TOOL        check against find, and the lint's memory
#include <benchmark/benchmark.h>

#include <cstring>

#include "report.hpp"
#include "syscall_probe.hpp"
#include "tool_figures.hpp"

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--syscall-probe") == 0) {
    return vinfo_bench::run_syscall_probe();
  }
  if (argc == 4 &&
      (std::strcmp(argv[1], "--report") == 0 || std::strcmp(argv[1], "--report-json") == 0)) {
    return vinfo_bench::print_report(argv[2], argv[3], std::strcmp(argv[1], "--report-json") == 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "--tool-figures") == 0) {
    return vinfo_bench::print_tool_figures(argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
