// Registering a volume's codepages with the default registry: names it has
// seen before, and names new to it (each opens two iconv conversions).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include <volinfo/volinfo.h>

namespace vinfo_bench {
namespace {

void charsets_registered(benchmark::State &state) {
  volinfo vi{};
  vi.mac_codepage = const_cast<char *>("MAC_ROMAN");
  vi.volume_codepage = const_cast<char *>("UTF8");
  vol_load_charsets(&vi);
  for (auto _ : state) {
    if (vol_load_charsets(&vi) != 0) state.SkipWithError("registration failed");
  }
}

// Names iconv converts here, none of which the registry has seen.
std::vector<std::string> fresh_names() {
  std::vector<std::string> names;
  const auto add_if_usable = [&names](const std::string &name) {
    const iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    iconv_close(cd);
    names.push_back(name);
  };
  for (int part = 1; part <= 16; ++part) add_if_usable("ISO-8859-" + std::to_string(part));
  for (int page = 1250; page <= 1258; ++page) add_if_usable("CP" + std::to_string(page));
  for (int page : {437, 737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866, 869}) {
    add_if_usable("CP" + std::to_string(page));
    add_if_usable("IBM" + std::to_string(page));
  }
  for (const char *name : {"KOI8-R", "KOI8-U", "TIS-620", "GEORGIAN-PS", "ARMSCII-8", "MACINTOSH",
                           "MAC-UK", "MAC-IS", "MAC-CENTRALEUROPE", "EUC-JP", "SHIFT_JIS", "GBK"}) {
    add_if_usable(name);
  }
  return names;
}

void charsets_new(benchmark::State &state) {
  static const std::vector<std::string> names = fresh_names();
  static std::size_t next = 0;
  volinfo vi{};
  for (auto _ : state) {
    if (next + 2 > names.size()) {
      state.SkipWithError("no new names left");
      break;
    }
    vi.mac_codepage = const_cast<char *>(names[next++].c_str());
    vi.volume_codepage = const_cast<char *>(names[next++].c_str());
    if (vol_load_charsets(&vi) != 0) state.SkipWithError("registration failed");
  }
}

BENCHMARK(charsets_registered)->Name("charsets_registered");
// Every iteration uses two names up; repetitions take further ones.
BENCHMARK(charsets_new)->Name("charsets_new")->Iterations(4);

}  // namespace
}  // namespace vinfo_bench
