/*
 * Turns the JSON results of a benchmark run and the system call trace into a list of figures, some
 * with a goal, and prints it as a table or as JSON. read_medians groups the repetitions of each
 * run and reduces them to medians and spreads. print_report looks these up by run name, so the
 * names and counters spelled here must match the ones the benchmarks register. Both output forms
 * are made from the same list, so a new figure needs adding only once.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "syscall_probe.hpp"

namespace vinfo_bench {
namespace {

// The middle, lowest and highest of a set of repetitions; ROUNDS is 0 when there were none.
struct spread {
  double median = 0, min = 0, max = 0;
  std::size_t rounds = 0;
};

// Takes a copy because sorting reorders it. With an even count the upper of the two middle values
// is the median: 1, 2, 3, 4 gives 3.
spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back(), values.size()};
}

struct measured {
  double cpu_ns = 0;  // median CPU time per iteration
  double bytes_per_second = 0;
  std::map<std::string, double> counters;  // medians
  std::map<std::string, spread> spreads;
};

// Units are those of the result's time_unit field; "ns", or a unit not listed here, passes through
// unchanged.
double in_ns(double time, const std::string &unit) {
  if (unit == "us") return time * 1e3;
  if (unit == "ms") return time * 1e6;
  if (unit == "s") return time * 1e9;
  return time;
}

// The medians (and spreads) by run name ("load/depth:8"), over the
// repetitions of each run.
std::map<std::string, measured> read_medians(const nlohmann::json &results) {
  std::map<std::string, std::vector<nlohmann::json>> runs;
  for (const auto &run : results.at("benchmarks")) {
    // Aggregate rows are themselves means or medians of the repetitions, and would be counted as
    // further rounds.
    if (run.value("run_type", "") == "aggregate") continue;
    // Repetitions of a run share its run_name, which makes it the key to group by.
    runs[run.value("run_name", run.value("name", ""))].push_back(run);
  }
  std::map<std::string, measured> medians;
  for (const auto &[name, repetitions] : runs) {
    measured m;
    std::vector<double> cpu, bytes;
    std::map<std::string, std::vector<double>> counters;
    for (const auto &run : repetitions) {
      cpu.push_back(in_ns(run.value("cpu_time", 0.0), run.value("time_unit", "ns")));
      bytes.push_back(run.value("bytes_per_second", 0.0));
      for (const char *counter :
           {"allocations_per_load", "stored_texts_per_load", "load_ns", "floor_ns", "reference_ns",
            "load_per_floor", "load_per_reference", "parse_ns", "inih_ns", "inih_per_parse",
            "near_ns", "far_ns", "far_per_near", "ns_per_level"}) {
        // A counter that a run does not report gets no entry at all, so zeros do not enter its
        // median.
        if (run.contains(counter)) counters[counter].push_back(run[counter].get<double>());
      }
    }
    m.cpu_ns = spread_of(cpu).median;
    m.bytes_per_second = spread_of(bytes).median;
    for (const auto &[counter, values] : counters) {
      m.spreads[counter] = spread_of(values);
      m.counters[counter] = m.spreads[counter].median;
    }
    medians[name] = m;
  }
  return medians;
}

// One row of the report. MET is shown beside a goal in the table, and rows without a goal set it
// to true.
struct figure {
  std::string name;
  double value;
  std::string goal;  // empty: measured, no goal
  bool met;
  std::string detail;
};

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Returns 1 when the results cannot be opened and 0 once the report is printed, whether or not the
// goals were met.
int print_report(const char *results_file, const char *trace_file, bool as_json) {
  std::ifstream in(results_file);
  if (!in) return 1;
  const auto medians = read_medians(nlohmann::json::parse(in));
  // A run that is not in the results reads as an empty record, so a lookup needs no check of its
  // own.
  const auto at = [&medians](const std::string &name) {
    const auto found = medians.find(name);
    return found == medians.end() ? measured{} : found->second;
  };

  std::vector<figure> figures;
  const auto counter = [](const measured &m, const char *name) {
    const auto found = m.counters.find(name);
    return found == m.counters.end() ? 0.0 : found->second;
  };
  const auto spread_text = [](const spread &sp) {
    return "median of " + std::to_string(sp.rounds) + " rounds, " + fixed(sp.min, 2) + "-" +
           fixed(sp.max, 2);
  };
  const auto spread_at = [](const measured &m, const char *name) {
    const auto found = m.spreads.find(name);
    return found == m.spreads.end() ? spread{} : found->second;
  };
  // The value is the median of the ratios taken in each repetition, not the quotient of the two
  // median times in the detail, so the two can differ slightly.
  for (int depth : {1, 8, 32}) {
    const measured turns = at("load_vs_floor/depth:" + std::to_string(depth));
    const spread to_floor = spread_at(turns, "load_per_floor");
    figures.push_back({"load / floor, depth " + std::to_string(depth), to_floor.median, "<= 1.10",
                       to_floor.median <= 1.10,
                       fixed(counter(turns, "load_ns") / 1e3, 2) + " us vs " +
                           fixed(counter(turns, "floor_ns") / 1e3, 2) + " us, " +
                           spread_text(to_floor)});
  }
  // Below 1 the present load is the faster; 0.70 asks it to take at most 70% of the old one's
  // time.
  for (int depth : {1, 8, 32}) {
    const measured turns = at("load_vs_floor/depth:" + std::to_string(depth));
    const spread to_reference = spread_at(turns, "load_per_reference");
    figures.push_back({"load / the old load, depth " + std::to_string(depth), to_reference.median,
                       "<= 0.70", to_reference.median <= 0.70,
                       fixed(counter(turns, "load_ns") / 1e3, 2) + " us vs " +
                           fixed(counter(turns, "reference_ns") / 1e3, 2) + " us, " +
                           spread_text(to_reference)});
  }
  probe_counts calls[std::size(probe_depths)];
  // These rows are left out when the trace cannot be counted; otherwise entry D of the counts
  // belongs to probe_depths[D].
  if (count_probe_syscalls(trace_file, calls)) {
    for (std::size_t d = 0; d < std::size(probe_depths); ++d) {
      const bool goal = probe_depths[d] == 8;  // the one the goal names
      figures.push_back({"system calls of a load, depth " + std::to_string(probe_depths[d]),
                         static_cast<double>(calls[d].load), goal ? "<= 23" : "",
                         !goal || calls[d].load <= 23,
                         "the floor " + std::to_string(calls[d].floor) + ", the old load " +
                             std::to_string(calls[d].reference)});
    }
  }
  // Linear when a level costs the same 500 and 2,000 levels down.
  const measured climb = at("climb_from_far_below/depth:2000"),
                 half_climb = at("climb_from_far_below/depth:500");
  const spread far_ratio = spread_at(climb, "far_per_near");
  // Each ns_per_level is the far time less the near time, divided by depth - 1, which takes out
  // the fixed cost of a load. With near 3 us and far 1,002.5 us at depth 2,000 that is 999,500 /
  // 1,999 = 500 ns. A linear climb gives about the same at depth 500 and so a ratio near 1, while
  // a quadratic one would give about 4.
  const double level_growth = counter(climb, "ns_per_level") / counter(half_climb, "ns_per_level");
  figures.push_back({"load 2,000 levels below its root / 1 level below", far_ratio.median, "", true,
                     fixed(counter(climb, "far_ns") / 1e3, 1) + " us vs " +
                         fixed(counter(climb, "near_ns") / 1e3, 2) + " us, " +
                         spread_text(far_ratio)});
  figures.push_back({"the climb's cost a level, 2,000 / 500 levels down", level_growth, "<= 1.25",
                     level_growth <= 1.25,
                     fixed(counter(climb, "ns_per_level"), 0) + " ns vs " +
                         fixed(counter(half_climb, "ns_per_level"), 0) + " ns"});
  const measured race = at("parse_vs_inih/lines:25000");
  const spread inih_ratio = spread_at(race, "inih_per_parse");
  // The loader's time is the divisor here, so unlike the ratios above a larger value is better,
  // and 1.00 means equally fast.
  figures.push_back({"inih time / parse time, 25,000 lines", inih_ratio.median, ">= 1.00",
                     inih_ratio.median >= 1.0,
                     fixed(counter(race, "parse_ns") / 1e6, 2) + " ms vs " +
                         fixed(counter(race, "inih_ns") / 1e6, 2) + " ms for inih, " +
                         spread_text(inih_ratio)});
  const measured parse = at("parse/lines:25000"), parse_small = at("parse/lines:2500");
  // Ten times the lines should take about ten times as long; the goal of 11 leaves a tenth for
  // noise and fixed costs.
  const double growth = parse.cpu_ns / parse_small.cpu_ns;
  figures.push_back(
      {"parse time, 25,000 / 2,500 lines", growth, "<= 11", growth <= 11.0,
       fixed(parse.cpu_ns / 1e6, 2) + " ms vs " + fixed(parse_small.cpu_ns / 1e6, 2) + " ms"});
  const measured deep = at("load_vs_floor/depth:8");
  const double allocations = counter(deep, "allocations_per_load");
  const double texts = counter(deep, "stored_texts_per_load");
  // Each stored text needs one allocation of its own, so 6 allocations for 6 texts give 0, and
  // anything above that is extra work on the heap.
  figures.push_back({"heap allocations per load beyond the stored texts", allocations - texts, "0",
                     allocations - texts <= 0.0,
                     fixed(allocations, 0) + " allocations, " + fixed(texts, 0) + " texts"});
  figures.push_back({"vol_load_charsets, names registered before (ns)",
                     at("charsets_registered").cpu_ns, "", true, ""});
  // Google Benchmark adds a fixed iteration count to the run's name, so this key has to change
  // along with the Iterations(4) of the registration.
  figures.push_back({"vol_load_charsets, new names (us)",
                     at("charsets_new/iterations:4").cpu_ns / 1e3, "", true, ""});

  if (as_json) {
    // The ordered variant keeps the fields in the order they are set below; the plain json type
    // would sort them by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const figure &f : figures) {
      nlohmann::ordered_json entry;
      entry["figure"] = f.name;
      entry["value"] = f.value;
      // A figure without a goal gets null, so that a reader of the JSON can tell it from one whose
      // goal was met.
      entry["goal"] =
          f.goal.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.goal);
      entry["met"] = f.met;
      entry["detail"] = f.detail;
      out.push_back(std::move(entry));
    }
    std::puts(out.dump(2).c_str());
    return 0;
  }
  // The widths here are repeated in the row format below, and the columns line up only while both
  // agree.
  std::printf("%-52s %10s  %-18s %s\n", "figure", "value", "goal", "measured");
  for (const figure &f : figures) {
    const std::string goal = f.goal.empty() ? "" : f.goal + (f.met ? " met" : " MISSED");
    std::printf("%-52s %10s  %-18s %s\n", f.name.c_str(), fixed(f.value, 2).c_str(), goal.c_str(),
                f.detail.c_str());
  }
  return 0;
}

}  // namespace vinfo_bench
