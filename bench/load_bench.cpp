// A whole load from a start path DEPTH directories below the volume root,
// beside the floor (the system calls no safe load can avoid and the same
// copies) and the reference (the load as it was before its resolution went
// through descriptors alone).  The three take turns within one loop, each
// round in another order, so that whatever else the machine does weighs on
// all alike; each ratio is of their summed times.
#include <benchmark/benchmark.h>

#include <chrono>

#include <volinfo/volinfo.hpp>

#include "alloc_counter.h"
#include "bench_volume.hpp"
#include "floor_load.hpp"
#include "reference_load.hpp"

namespace vinfo_bench {
namespace {

using steady = std::chrono::steady_clock;

int stored_texts(const volinfo &vi) {
  int texts = 0;
  for (const char *text : {vi.root_path, vi.cnid_backend, vi.cnid_dbpath, vi.volume_codepage,
                           vi.mac_codepage, vi.cnid_dbd_host}) {
    texts += text != nullptr;
  }
  return texts;
}

void load_vs_floor(benchmark::State &state) {
  const bench_volume volume(typical_settings(), static_cast<int>(state.range(0)));
  const char *start = volume.deepest().c_str();
  volinfo vi;
  floor_texts texts;
  steady::duration load_time{}, floor_time{}, reference_time{};
  long allocations = 0;
  long stored = 0;

  const auto timed_load = [&] {
    const long before = vinfo_bench_allocations();
    const auto began = steady::now();
    if (loadvolinfo(start, &vi) != 0) state.SkipWithError("the load failed");
    load_time += steady::now() - began;
    allocations += vinfo_bench_allocations() - before;
    stored += stored_texts(vi);
    vinfo::free_texts(vi);
  };
  const auto timed_floor = [&] {
    const auto began = steady::now();
    if (floor_load(start, texts) != 0) state.SkipWithError("the floor failed");
    floor_time += steady::now() - began;
    texts.release();
  };
  const auto timed_reference = [&] {
    const auto began = steady::now();
    if (reference_load(start, &vi) != 0) state.SkipWithError("the reference failed");
    reference_time += steady::now() - began;
    vinfo::free_texts(vi);
  };
  int round = 0;
  for (auto _ : state) {
    switch (round++ % 3) {
      case 0: timed_load(), timed_floor(), timed_reference(); break;
      case 1: timed_floor(), timed_reference(), timed_load(); break;
      default: timed_reference(), timed_load(), timed_floor(); break;
    }
  }
  const auto rounds = static_cast<double>(state.iterations());
  const auto in_ns = [](steady::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  };
  state.counters["load_ns"] = in_ns(load_time) / rounds;
  state.counters["floor_ns"] = in_ns(floor_time) / rounds;
  state.counters["reference_ns"] = in_ns(reference_time) / rounds;
  state.counters["load_per_floor"] = in_ns(load_time) / in_ns(floor_time);
  state.counters["load_per_reference"] = in_ns(load_time) / in_ns(reference_time);
  state.counters["allocations_per_load"] = static_cast<double>(allocations) / rounds;
  state.counters["stored_texts_per_load"] = static_cast<double>(stored) / rounds;
}

BENCHMARK(load_vs_floor)->Name("load_vs_floor")->ArgName("depth")->Arg(1)->Arg(8)->Arg(32);

// The climb from far below: a load DEPTH levels below its root beside one a
// level below, taking turns.  A climb that grows with the depth costs about
// the same per level however deep the start; one that asked each level by
// one name from the start would grow with its square.
void climb_from_far_below(benchmark::State &state) {
  const int depth = static_cast<int>(state.range(0));
  const bench_volume near(typical_settings(), 1), far(typical_settings(), depth);
  volinfo vi;
  steady::duration near_time{}, far_time{};
  const auto timed = [&](const bench_volume &volume, steady::duration &time) {
    const auto began = steady::now();
    if (loadvolinfo(volume.deepest().c_str(), &vi) != 0) state.SkipWithError("the load failed");
    time += steady::now() - began;
    vinfo::free_texts(vi);
  };
  bool near_first = true;
  for (auto _ : state) {
    if (near_first) timed(near, near_time), timed(far, far_time);
    if (!near_first) timed(far, far_time), timed(near, near_time);
    near_first = !near_first;
  }
  const auto rounds = static_cast<double>(state.iterations());
  const auto in_ns = [](steady::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  };
  state.counters["near_ns"] = in_ns(near_time) / rounds;
  state.counters["far_ns"] = in_ns(far_time) / rounds;
  state.counters["far_per_near"] = in_ns(far_time) / in_ns(near_time);
  state.counters["ns_per_level"] = (in_ns(far_time) - in_ns(near_time)) / rounds / (depth - 1);
}

BENCHMARK(climb_from_far_below)
    ->Name("climb_from_far_below")
    ->ArgName("depth")
    ->Arg(500)
    ->Arg(2000);

}  // namespace
}  // namespace vinfo_bench
