// Arbitrary bytes as a settings file, explained by the lint.  Whatever the
// bytes, the lint must see the loader build the record that the loader
// itself builds, and every finding must name a line of the file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/settings/settings_lint.hpp"
#include "fuzz_invariants.hpp"
#include "volinfo.hpp"

namespace {

struct volume {
  std::string root, settings;
  volume() {
    char pattern[] = "/tmp/volinfo-fuzz-XXXXXX";
    root = std::string(mkdtemp(pattern)) + "/";
    settings = root + ".AppleDesktop/.volinfo";
    std::filesystem::create_directories(root + ".AppleDesktop");
  }
  ~volume() { std::filesystem::remove_all(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const volume v;
  const int file = open(v.settings.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) return 0;
  close(file);

  volinfo_tool::lint_report report;
  volinfo_tool::finding_list found;
  vinfo_fuzz::require(volinfo_tool::lint_settings_file(v.settings.c_str(), found, report),
                      "the lint reads the file");
  volinfo loaded;
  vinfo_fuzz::require(loadvolinfo(v.root.c_str(), &loaded) == 0, "the load succeeds");
  vinfo_fuzz::require(vinfo_fuzz::same_settings(report.effective, loaded),
                      "the lint's record is the loader's");

  const auto lines = static_cast<unsigned>(std::count(data, data + size, '\n')) + 1;
  for (const volinfo_tool::finding &f : found.findings) {
    vinfo_fuzz::require(f.line <= lines, "a finding names a line of the file");
    vinfo_fuzz::require(!f.code.empty() && !f.message.empty() && !f.hint.empty(),
                        "a finding has a code, a message and a hint");
  }
  vinfo::free_texts(loaded);
  return 0;
}
