#include "report.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "syscall_probe.hpp"

namespace vinfo_bench {
namespace {

struct measured {
  double cpu_ns = 0;  // median CPU time per iteration
  double bytes_per_second = 0;
  std::map<std::string, double> counters;
};

double in_ns(double time, const std::string &unit) {
  if (unit == "us") return time * 1e3;
  if (unit == "ms") return time * 1e6;
  if (unit == "s") return time * 1e9;
  return time;
}

// The medians by run name ("load/depth:8"); single runs stand for
// themselves when there were no repetitions.
std::map<std::string, measured> read_medians(const nlohmann::json &results) {
  std::map<std::string, measured> medians;
  for (const auto &run : results.at("benchmarks")) {
    const bool aggregate = run.value("run_type", "") == "aggregate";
    if (aggregate && run.value("aggregate_name", "") != "median") continue;
    const std::string name = run.value("run_name", run.value("name", ""));
    if (!aggregate && medians.count(name) != 0) continue;
    measured m;
    m.cpu_ns = in_ns(run.value("cpu_time", 0.0), run.value("time_unit", "ns"));
    m.bytes_per_second = run.value("bytes_per_second", 0.0);
    for (const char *counter : {"allocations_per_load", "stored_texts_per_load", "load_ns",
                                "floor_ns", "load_per_floor"}) {
      if (run.contains(counter)) m.counters[counter] = run[counter].get<double>();
    }
    medians[name] = m;
  }
  return medians;
}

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

int print_report(const char *results_file, const char *trace_file, bool as_json) {
  std::ifstream in(results_file);
  if (!in) return 1;
  const auto medians = read_medians(nlohmann::json::parse(in));
  const auto at = [&medians](const std::string &name) {
    const auto found = medians.find(name);
    return found == medians.end() ? measured{} : found->second;
  };

  std::vector<figure> figures;
  const auto counter = [](const measured &m, const char *name) {
    const auto found = m.counters.find(name);
    return found == m.counters.end() ? 0.0 : found->second;
  };
  for (int depth : {1, 8, 32}) {
    const measured turns = at("load_vs_floor/depth:" + std::to_string(depth));
    const double ratio = counter(turns, "load_per_floor");
    figures.push_back({"load / floor, depth " + std::to_string(depth), ratio,
                       depth == 8 ? "<= 1.05" : "", depth != 8 || ratio <= 1.05,
                       fixed(counter(turns, "load_ns") / 1e3, 2) + " us vs " +
                           fixed(counter(turns, "floor_ns") / 1e3, 2) + " us, taking turns"});
  }
  int load_calls = 0, floor_calls = 0;
  if (count_probe_syscalls(trace_file, load_calls, floor_calls)) {
    figures.push_back({"system calls above the floor, depth 8",
                       static_cast<double>(load_calls - floor_calls), "<= 2",
                       load_calls - floor_calls <= 2,
                       std::to_string(load_calls) + " vs " + std::to_string(floor_calls)});
  }
  const measured parse = at("parse/lines:25000"), inih = at("inih/lines:25000"),
                 parse_small = at("parse/lines:2500");
  const double inih_ratio = parse.bytes_per_second / inih.bytes_per_second;
  figures.push_back({"parse / inih (throughput)", inih_ratio, ">= 1.00", inih_ratio >= 1.0,
                     fixed(parse.bytes_per_second / 1e6, 0) + " MB/s vs " +
                         fixed(inih.bytes_per_second / 1e6, 0) + " MB/s for inih"});
  const double growth = parse.cpu_ns / parse_small.cpu_ns;
  figures.push_back(
      {"parse time, 25,000 / 2,500 lines", growth, "<= 11", growth <= 11.0,
       fixed(parse.cpu_ns / 1e6, 2) + " ms vs " + fixed(parse_small.cpu_ns / 1e6, 2) + " ms"});
  const measured deep = at("load_vs_floor/depth:8");
  const double allocations = counter(deep, "allocations_per_load");
  const double texts = counter(deep, "stored_texts_per_load");
  figures.push_back({"heap allocations per load beyond the stored texts", allocations - texts, "0",
                     allocations - texts <= 0.0,
                     fixed(allocations, 0) + " allocations, " + fixed(texts, 0) + " texts"});
  figures.push_back({"vol_load_charsets, names registered before (ns)",
                     at("charsets_registered").cpu_ns, "", true, ""});
  figures.push_back({"vol_load_charsets, new names (us)",
                     at("charsets_new/iterations:4").cpu_ns / 1e3, "", true, ""});

  if (as_json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const figure &f : figures) {
      nlohmann::ordered_json entry;
      entry["figure"] = f.name;
      entry["value"] = f.value;
      entry["goal"] =
          f.goal.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.goal);
      entry["met"] = f.met;
      entry["detail"] = f.detail;
      out.push_back(std::move(entry));
    }
    std::puts(out.dump(2).c_str());
    return 0;
  }
  std::printf("%-52s %10s  %-18s %s\n", "figure", "value", "goal", "measured");
  for (const figure &f : figures) {
    const std::string goal = f.goal.empty() ? "" : f.goal + (f.met ? " met" : " MISSED");
    std::printf("%-52s %10s  %-18s %s\n", f.name.c_str(), fixed(f.value, 2).c_str(), goal.c_str(),
                f.detail.c_str());
  }
  return 0;
}

}  // namespace vinfo_bench
