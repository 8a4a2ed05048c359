#include "syscall_probe.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include <volinfo/volinfo.hpp>

#include "bench_volume.hpp"
#include "floor_load.hpp"
#include "reference_load.hpp"

namespace vinfo_bench {

int run_syscall_probe(int depth) {
  const bench_volume volume(typical_settings(), depth);
  const char *start = volume.deepest().c_str();
  volinfo vi, old_vi;
  floor_texts texts;
  // Once each first, so that the counted runs find everything warm.
  if (loadvolinfo(start, &vi) != 0 || floor_load(start, texts) != 0 ||
      reference_load(start, &old_vi) != 0) {
    return 1;
  }
  vinfo::free_texts(vi);
  vinfo::free_texts(old_vi);
  texts.release();

  getppid();
  const int loaded = loadvolinfo(start, &vi);
  getppid();
  const int floored = floor_load(start, texts);
  getppid();
  const int referenced = reference_load(start, &old_vi);
  getppid();
  vinfo::free_texts(vi);
  vinfo::free_texts(old_vi);
  return loaded == 0 && floored == 0 && referenced == 0 ? 0 : 1;
}

bool count_probe_syscalls(const char *trace_file, probe_counts &counts) {
  std::ifstream trace(trace_file);
  int markers = 0;
  counts = {};
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind("getppid()", 0) == 0) {
      ++markers;
    } else if (markers == 1) {
      ++counts.load;
    } else if (markers == 2) {
      ++counts.floor;
    } else if (markers == 3) {
      ++counts.reference;
    }
  }
  return markers == 4;
}

}  // namespace vinfo_bench
