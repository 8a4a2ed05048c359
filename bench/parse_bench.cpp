// Reading a large settings file (within the bound the loader reads): the
// loader alone at two sizes (how it grows), and beside inih on the same
// settings written as key=value with a handler that stores the same values.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <strings.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <volinfo/volinfo.hpp>

#include "bench_volume.hpp"
#include "keyword_tables.hpp"
#include "settings_parser.hpp"

namespace vinfo_bench {
namespace {

void count_bytes(benchmark::State &state, const std::string &file_name) {
  std::FILE *file = std::fopen(file_name.c_str(), "r");
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * size);
}

void parse(benchmark::State &state) {
  const bench_volume volume(large_settings(static_cast<int>(state.range(0))), 0);
  volinfo vi;
  for (auto _ : state) {
    if (loadvolinfo(volume.root().c_str(), &vi) != 0) state.SkipWithError("the load failed");
    vinfo::free_texts(vi);
  }
  count_bytes(state, volume.settings_file());
}

void replace_text(char *&field, const char *value) {
  std::free(field);
  field = strdup(value);
}

// Stores what the loader stores.  inih strips the space that ends the last
// option keyword, so the handler puts it back before the keywords are read.
int store_ini_value(void *user, const char *, const char *name, const char *value) {
  auto &vi = *static_cast<volinfo *>(user);
  if (std::strcmp(name, "MAC_CHARSET") == 0) {
    replace_text(vi.mac_codepage, value);
  } else if (std::strcmp(name, "VOL_CHARSET") == 0) {
    replace_text(vi.volume_codepage, value);
  } else if (std::strcmp(name, "CNIDBACKEND") == 0) {
    replace_text(vi.cnid_backend, value);
  } else if (std::strcmp(name, "CNIDDBDHOST") == 0) {
    replace_text(vi.cnid_dbd_host, value);
  } else if (std::strcmp(name, "CNID_DBPATH") == 0) {
    replace_text(vi.cnid_dbpath, value);
  } else if (std::strcmp(name, "CNIDDBDPORT") == 0) {
    const long port = std::strtol(value, nullptr, 10);
    vi.cnid_dbd_port = static_cast<std::int32_t>(port > INT32_MAX   ? INT32_MAX
                                                 : port < INT32_MIN ? INT32_MIN
                                                                    : port);
  } else if (std::strcmp(name, "ADOUBLE_VER") == 0) {
    if (const vinfo::adouble_row *version = vinfo::find_adouble_version(value)) {
      vi.adouble_version = version->version;
      vi.adouble_path = version->path;
    }
  } else if (std::strcmp(name, "VOLUME_OPTS") == 0 || std::strcmp(name, "VOLCASEFOLD") == 0) {
    char list[4096];
    std::snprintf(list, sizeof list, "%s ", value);
    const bool options = name[3] == 'U';
    vinfo::parse_options(list, options ? &vi.volume_options : &vi.casefold,
                         options ? vinfo::vol_opt_names : vinfo::vol_opt_casefold);
  } else {
    return 0;
  }
  return 1;
}

// The loader and inih on the same settings, taking turns within one loop
// (one first, then the other), so that the machine's other load weighs on
// both alike; the ratio is of their summed times.
void parse_vs_inih(benchmark::State &state) {
  const int lines = static_cast<int>(state.range(0));
  const bench_volume volume(large_settings(lines), 0);
  const std::string ini_file = volume.write_beside("settings.ini", large_settings(lines, true));
  volinfo vi{};
  std::chrono::steady_clock::duration parse_time{}, inih_time{};
  const auto timed_parse = [&] {
    const auto began = std::chrono::steady_clock::now();
    if (loadvolinfo(volume.root().c_str(), &vi) != 0) state.SkipWithError("the load failed");
    parse_time += std::chrono::steady_clock::now() - began;
    vinfo::free_texts(vi);
  };
  const auto timed_inih = [&] {
    const auto began = std::chrono::steady_clock::now();
    if (ini_parse(ini_file.c_str(), store_ini_value, &vi) != 0) state.SkipWithError("inih failed");
    inih_time += std::chrono::steady_clock::now() - began;
    vinfo::free_texts(vi);
  };
  bool parse_first = true;
  for (auto _ : state) {
    if (parse_first) {
      timed_parse(), timed_inih();
    } else {
      timed_inih(), timed_parse();
    }
    parse_first = !parse_first;
  }
  const auto in_ns = [](std::chrono::steady_clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  };
  const auto rounds = static_cast<double>(state.iterations());
  state.counters["parse_ns"] = in_ns(parse_time) / rounds;
  state.counters["inih_ns"] = in_ns(inih_time) / rounds;
  state.counters["inih_per_parse"] = in_ns(inih_time) / in_ns(parse_time);
}

BENCHMARK(parse)->Name("parse")->ArgName("lines")->Arg(2500)->Arg(25000);
BENCHMARK(parse_vs_inih)->Name("parse_vs_inih")->ArgName("lines")->Arg(25000);

}  // namespace
}  // namespace vinfo_bench
