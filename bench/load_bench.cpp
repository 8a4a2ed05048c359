// A whole load from a start path DEPTH directories below the volume root,
// beside the floor: the system calls no load can avoid and the same copies.
#include <benchmark/benchmark.h>

#include <volinfo/volinfo.hpp>

#include "alloc_counter.h"
#include "bench_volume.hpp"
#include "floor_load.hpp"

namespace vinfo_bench {
namespace {

int stored_texts(const volinfo &vi) {
  int texts = 0;
  for (const char *text : {vi.root_path, vi.cnid_backend, vi.cnid_dbpath, vi.volume_codepage,
                           vi.mac_codepage, vi.cnid_dbd_host}) {
    texts += text != nullptr;
  }
  return texts;
}

void load(benchmark::State &state) {
  const bench_volume volume(typical_settings(), static_cast<int>(state.range(0)));
  const char *start = volume.deepest().c_str();
  volinfo vi;
  long allocations = 0;
  int texts = 0;
  for (auto _ : state) {
    const long before = vinfo_bench_allocations();
    if (loadvolinfo(start, &vi) != 0) state.SkipWithError("the load failed");
    allocations += vinfo_bench_allocations() - before;
    texts += stored_texts(vi);
    vinfo::free_texts(vi);
  }
  const auto loads = static_cast<double>(state.iterations());
  state.counters["allocations_per_load"] = static_cast<double>(allocations) / loads;
  state.counters["stored_texts_per_load"] = texts / loads;
}

void load_floor(benchmark::State &state, resolution how) {
  const bench_volume volume(typical_settings(), static_cast<int>(state.range(0)));
  const char *start = volume.deepest().c_str();
  for (auto _ : state) {
    floor_texts texts;
    if (floor_load(start, texts, how) != 0) state.SkipWithError("the floor failed");
  }
}

BENCHMARK(load)->Name("load")->ArgName("depth")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK_CAPTURE(load_floor, proc, resolution::proc_fd)
    ->Name("load_floor_proc")
    ->ArgName("depth")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32);
BENCHMARK_CAPTURE(load_floor, cwd, resolution::current_directory)
    ->Name("load_floor_cwd")
    ->ArgName("depth")
    ->Arg(1)
    ->Arg(8)
    ->Arg(32);

}  // namespace
}  // namespace vinfo_bench
