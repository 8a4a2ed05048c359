// Runs a program to its end and keeps what it wrote.
#pragma once

#include <string>
#include <vector>

namespace vinfo_test {

struct program_result {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  long peak_memory_kib = 0;  // the most memory it held at once
};

// Runs ARGV (ARGV[0] a path) in DIRECTORY, or in the current directory when
// it is empty.
program_result run_program(const std::vector<std::string> &argv, const std::string &directory = {});

}  // namespace vinfo_test
