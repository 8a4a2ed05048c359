#include "syscall_probe.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include <volinfo/volinfo.hpp>

#include "bench_volume.hpp"
#include "floor_load.hpp"
#include "reference_load.hpp"

namespace vinfo_bench {

namespace {

int probe_at(int depth) {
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

}  // namespace

int run_syscall_probe() {
  for (const int depth : probe_depths) {
    if (probe_at(depth) != 0) return 1;
  }
  return 0;
}

bool count_probe_syscalls(const char *trace_file, probe_counts (&counts)[std::size(probe_depths)]) {
  std::ifstream trace(trace_file);
  int markers = 0;
  for (probe_counts &row : counts) row = {};
  // Four markers a depth: the calls after the first of them are the load's,
  // after the second the floor's, after the third the old load's.
  for (std::string line; std::getline(trace, line);) {
    if (line.rfind("getppid()", 0) == 0) {
      ++markers;
      continue;
    }
    const int depth = markers / 4, place = markers % 4;
    if (markers == 0 || depth >= static_cast<int>(std::size(probe_depths))) continue;
    if (place == 1) ++counts[depth].load;
    if (place == 2) ++counts[depth].floor;
    if (place == 3) ++counts[depth].reference;
  }
  return markers == 4 * static_cast<int>(std::size(probe_depths));
}

}  // namespace vinfo_bench
