// Explaining a settings file: the traps that the loader passes over in
// silence, found by reading the file with the loader's own reader and line
// parser.
#pragma once

#include <string>
#include <vector>

#include <volinfo/volinfo.hpp>

namespace volinfo_tool {

struct finding {
  unsigned line;  // 1 for the first line; 0 for the file as a whole
  std::string code;
  std::string message;
  std::string hint;
};

struct lint_report {
  std::vector<finding> findings;  // in line order, file-wide ones last
  // The record the loader builds from the file (root_path aside), as the
  // lint saw each line take effect.
  volinfo effective{};

  lint_report() = default;
  ~lint_report() { vinfo::free_texts(effective); }
  lint_report(const lint_report &) = delete;
  lint_report &operator=(const lint_report &) = delete;
};

// Reads the settings file FILE_NAME under a shared lock, as the loader
// does, into REPORT.  False when it cannot be opened, locked or read; errno
// then says why (EINVAL: it is no regular file).
bool lint_settings_file(const char *file_name, lint_report &report);

}  // namespace volinfo_tool
