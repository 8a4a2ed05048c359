// Volumes on disk for the benchmarks, removed with the object.
#pragma once

#include <string>

namespace vinfo_bench {

// A settings file as a server's volume has it: every key once.
std::string typical_settings();

// LINES lines cycling through every key and option list; with INI, the
// same settings written as key=value for an INI parser.
std::string large_settings(int lines, bool ini = false);

class bench_volume {
 public:
  // A volume in a temporary folder whose settings file holds SETTINGS, with
  // a chain of DEPTH directories below its root (named "d" each when DEPTH
  // is over 64, so that the deepest's name still fits in a path).
  bench_volume(const std::string &settings, int depth);
  ~bench_volume();
  bench_volume(const bench_volume &) = delete;
  bench_volume &operator=(const bench_volume &) = delete;

  const std::string &root() const { return root_; }        // ends in "/"
  const std::string &deepest() const { return deepest_; }  // DEPTH levels down
  std::string settings_file() const { return root_ + ".AppleDesktop/.volinfo"; }

  // Writes FILE_NAME beside the volume with CONTENT; returns its full name.
  std::string write_beside(const std::string &file_name, const std::string &content) const;

 private:
  std::string top_, root_, deepest_;
};

}  // namespace vinfo_bench
