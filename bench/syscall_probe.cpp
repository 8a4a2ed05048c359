#include "syscall_probe.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include <volinfo/volinfo.hpp>

#include "bench_volume.hpp"
#include "floor_load.hpp"

namespace vinfo_bench {

int run_syscall_probe(int depth) {
  const bench_volume volume(typical_settings(), depth);
  const char *start = volume.deepest().c_str();
  volinfo vi;
  floor_texts texts;
  // Once each first, so that the counted runs find everything warm.
  if (loadvolinfo(start, &vi) != 0 || floor_load(start, texts) != 0) return 1;
  vinfo::free_texts(vi);
  texts.release();

  getppid();
  const int loaded = loadvolinfo(start, &vi);
  getppid();
  const int floored = floor_load(start, texts);
  getppid();
  vinfo::free_texts(vi);
  return loaded == 0 && floored == 0 ? 0 : 1;
}

bool count_probe_syscalls(const char *trace_file, int &load_calls, int &floor_calls) {
  std::ifstream trace(trace_file);
  int markers = 0;
  load_calls = floor_calls = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind("getppid()", 0) == 0) {
      ++markers;
    } else if (markers == 1) {
      ++load_calls;
    } else if (markers == 2) {
      ++floor_calls;
    }
  }
  return markers == 3;
}

}  // namespace vinfo_bench
