#include "tool_figures.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vinfo_bench {
namespace {

struct run_figures {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
};

// Runs ARGV with its output thrown away; how long it took and its peak
// memory.
run_figures run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run_figures figures;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  figures.max_rss_kib = usage.ru_maxrss;
  figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void make_dir(const std::string &name) {
  if (mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error(name);
}

// 10 x 100 x 100 leaf directories below TOP; every hundredth leaf is a
// volume with the typical settings: 100,000 directories, 1,000 volumes.
void make_tree(const std::string &top) {
  const std::string settings =
      "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nADOUBLE_VER:v2\nCNIDBACKEND:dbd\n"
      "VOLUME_OPTS:USEDOTS UNIXPRIV \n";
  for (int a = 0; a < 10; ++a) {
    const std::string level_a = top + "/a" + std::to_string(a);
    make_dir(level_a);
    for (int b = 0; b < 100; ++b) {
      const std::string level_b = level_a + "/b" + std::to_string(b);
      make_dir(level_b);
      for (int c = 0; c < 100; ++c) {
        const std::string leaf = level_b + "/c" + std::to_string(c);
        make_dir(leaf);
        if (c % 100 != 0) continue;
        make_dir(leaf + "/.AppleDesktop");
        std::ofstream(leaf + "/.AppleDesktop/.volinfo") << settings;
      }
    }
  }
}

void row(const std::string &name, double value, const std::string &goal, bool met,
         const std::string &detail) {
  const std::string shown_goal = goal.empty() ? "" : goal + (met ? " met" : " MISSED");
  std::printf("%-52s %10.2f  %-18s %s\n", name.c_str(), value, shown_goal.c_str(), detail.c_str());
}

}  // namespace

int print_tool_figures(const char *tool) {
  char pattern[] = "/tmp/volinfo-bench-tree-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string top = pattern;
  int result = 0;
  try {
    make_tree(top);
    const std::vector<std::string> check = {tool, "check", top};
    const std::vector<std::string> find = {"find", top, "-name", ".AppleDesktop"};
    run(check);  // warm the cache
    run(find);
    std::vector<double> check_times, find_times;
    long check_rss = 0;
    for (int round = 0; round < 10; ++round) {
      // Taking turns, so that the machine's other load weighs on both.
      const run_figures checked = run(check);
      const run_figures found = run(find);
      check_times.push_back(checked.seconds);
      find_times.push_back(found.seconds);
      check_rss = std::max(check_rss, checked.max_rss_kib);
    }
    const double ratio = median(check_times) / median(find_times);
    char detail[128];
    std::snprintf(detail, sizeof detail, "%.0f ms vs %.0f ms for find, %ld KiB peak",
                  median(check_times) * 1e3, median(find_times) * 1e3, check_rss);
    row("check / find, 100,000 directories, 1,000 volumes", ratio, "<= 1.00", ratio <= 1.0, detail);

    // A 10 MB settings file of one option list of unknown keywords, and a
    // 2 GB sparse one.
    const std::string big = top + "/big.volinfo";
    {
      std::ofstream out(big);
      out << "VOLUME_OPTS:";
      for (int i = 0; out.tellp() < 10 << 20; ++i) out << "BOGUS" << i % 1000 << ' ';
      out << '\n';
    }
    const std::string sparse = top + "/sparse.volinfo";
    std::ofstream(sparse).close();
    if (truncate(sparse.c_str(), 2LL << 30) != 0) result = 1;
    for (const auto &[name, file, format] :
         {std::tuple{"lint peak memory, 10 MB of bad keywords (MiB)", big, "text"},
          std::tuple{"lint --format=json peak memory, same file (MiB)", big, "json"},
          std::tuple{"lint peak memory, 2 GB sparse file (MiB)", sparse, "text"}}) {
      const run_figures linted = run({tool, "lint", std::string("--format=") + format, file});
      const double mib = static_cast<double>(linted.max_rss_kib) / 1024.0;
      char time_detail[64];
      std::snprintf(time_detail, sizeof time_detail, "%.2f s, exit %d", linted.seconds,
                    linted.status);
      row(name, mib, "< 100", mib < 100, time_detail);
    }
  } catch (const std::exception &) {
    result = 1;
  }
  std::filesystem::remove_all(top);
  return result;
}

}  // namespace vinfo_bench
