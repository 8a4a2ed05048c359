#include "tool_figures.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>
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

// Runs each of ARGVS at once, the Nth alone on processor N, with their
// output thrown away; how long until the last ended.
double run_side_by_side(const std::vector<std::vector<std::string>> &argvs) {
  const auto began = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (std::size_t n = 0; n < argvs.size(); ++n) {
    std::vector<char *> args;
    for (const std::string &arg : argvs[n]) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(n, &one);
      sched_setaffinity(0, sizeof one, &one);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execvp(args[0], args.data());
      _exit(127);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) waitpid(child, nullptr, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void make_dir(const std::string &name) {
  if (mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + name + ": " + std::strerror(errno));
  }
}

// SETS x 100 x 100 leaf directories below TOP (10 sets: 100,000
// directories); every hundredth leaf is a volume with the typical settings,
// so that there are 1,000 volumes per 100,000 directories.
void make_tree(const std::string &top, int sets) {
  const std::string settings =
      "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nADOUBLE_VER:v2\nCNIDBACKEND:dbd\n"
      "VOLUME_OPTS:USEDOTS UNIXPRIV \n";
  make_dir(top);
  for (int a = 0; a < sets; ++a) {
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

// A tree in which every directory but the last level's has FANOUT
// subdirectories, LEVELS deep below TOP: a walker hands on nearly every
// directory it reads, where in the tree above it hands on one in a hundred.
void make_bushy_tree(const std::string &top, int levels, int fanout) {
  make_dir(top);
  if (levels == 0) return;
  for (int n = 0; n < fanout; ++n) {
    make_bushy_tree(top + "/d" + std::to_string(n), levels - 1, fanout);
  }
}

void row(const std::string &name, double value, const std::string &goal, bool met,
         const std::string &detail) {
  const std::string shown_goal = goal.empty() ? "" : goal + (met ? " met" : " MISSED");
  std::printf("%-52s %10.2f  %-18s %s\n", name.c_str(), value, shown_goal.c_str(), detail.c_str());
}

// A child process that holds a write lock on FILE until it is killed.
pid_t hold_write_lock(const std::string &file) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(file.c_str(), O_RDWR);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &range) != 0) _exit(1);
    if (write(ready[1], "", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte;
  const bool locked = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!locked) throw std::runtime_error("cannot lock " + file);
  return child;
}

// check's peak memory on a million directories that it must not hold at
// once: behind a locked volume that comes first (4,000 directories of 250),
// and side by side in one directory; at -J1 and on every core.  In memory
// (/dev/shm) when there is one, for speed.
void memory_on_a_million(const char *tool) {
  struct stat shm {};
  std::string pattern = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)
                            ? "/dev/shm/volinfo-bench-million-XXXXXX"
                            : "/tmp/volinfo-bench-million-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  const std::string top = pattern;
  const std::string behind = top + "/behind", wide = top + "/wide/one";
  make_dir(behind);
  make_dir(behind + "/a-locked");
  make_dir(behind + "/a-locked/.AppleDesktop");
  std::ofstream(behind + "/a-locked/.AppleDesktop/.volinfo") << "MAC_CHARSET:MAC_ROMAN\n";
  make_dir(behind + "/b");
  for (int a = 0; a < 4000; ++a) {
    const std::string dir = behind + "/b/d" + std::to_string(a);
    make_dir(dir);
    for (int b = 0; b < 250; ++b) make_dir(dir + "/e" + std::to_string(b));
  }
  make_dir(top + "/wide");
  make_dir(wide);
  for (int a = 0; a < 1000000; ++a) make_dir(wide + "/d" + std::to_string(a));
  const pid_t holder = hold_write_lock(behind + "/a-locked/.AppleDesktop/.volinfo");
  char detail[200];
  for (const auto &[name, where] :
       {std::pair{"behind a locked volume", behind}, std::pair{"in one directory", wide}}) {
    for (const bool every_core : {false, true}) {
      std::vector<std::string> argv{tool, "check", "--quiet", "--wait=1", where};
      if (!every_core) argv.insert(argv.begin() + 2, "--jobs=1");
      const run_figures checked = run(argv);
      const double mib = static_cast<double>(checked.max_rss_kib) / 1024.0;
      std::snprintf(detail, sizeof detail, "%.1f s, exit %d", checked.seconds, checked.status);
      row(std::string("check peak memory, 1,000,000 ") + name + (every_core ? "" : ", -J1") +
              " (MiB)",
          mib, "<= 64", mib <= 64, detail);
    }
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  std::filesystem::remove_all(top);
}

struct spread {
  double median, min, max;
};

spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// ARGV confined to the first CORES processors with taskset.
std::vector<std::string> on_cores(unsigned cores, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"taskset", "-c", cores == 1 ? "0" : "0-" + std::to_string(cores - 1)});
  return argv;
}

// A and B taking turns over ROUNDS rounds after one warming run each: the
// spread of A's time over B's, their median times and A's peak memory.
struct pair_figures {
  spread ratio;
  double a_seconds, b_seconds;
  long a_rss_kib;
};

pair_figures measure_pair(const std::vector<std::string> &a, const std::vector<std::string> &b,
                          int rounds) {
  run(a);  // warm the cache
  run(b);
  std::vector<double> ratios, a_times, b_times;
  long rss = 0;
  for (int round = 0; round < rounds; ++round) {
    const run_figures first = run(a);
    const run_figures second = run(b);
    ratios.push_back(first.seconds / second.seconds);
    a_times.push_back(first.seconds);
    b_times.push_back(second.seconds);
    rss = std::max(rss, first.max_rss_kib);
  }
  return {spread_of(ratios), median(a_times), median(b_times), rss};
}

// The processors this process may run on.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

}  // namespace

int print_tool_figures(const char *tool) {
  char pattern[] = "/tmp/volinfo-bench-tree-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string top = pattern;
  int result = 0;
  try {
    const std::string tree = top + "/tree";
    make_tree(tree, 10);
    char detail[200];
    const auto check_on = [&](unsigned jobs, const std::string &where) {
      return std::vector<std::string>{tool, "check", "--quiet", "--jobs=" + std::to_string(jobs),
                                      where};
    };
    const std::vector<std::string> fd_args = {"fdfind", "-H", "-I", "-t", "d", "^\\.AppleDesktop$"};
    const auto fd_on = [&](unsigned jobs, const std::string &where) {
      std::vector<std::string> argv = fd_args;
      argv.insert(argv.begin() + 1, "-j" + std::to_string(jobs));
      argv.push_back(where);
      return argv;
    };
    // One core: check against find.
    const pair_figures alone = measure_pair(
        on_cores(1, check_on(1, tree)), on_cores(1, {"find", tree, "-name", ".AppleDesktop"}), 7);
    std::snprintf(detail, sizeof detail,
                  "%.0f ms vs %.0f ms for find, median of 7 rounds, %.2f-%.2f, %ld KiB peak",
                  alone.a_seconds * 1e3, alone.b_seconds * 1e3, alone.ratio.min, alone.ratio.max,
                  alone.a_rss_kib);
    row("check / find, one core, 100,000 directories", alone.ratio.median, "<= 0.50",
        alone.ratio.median <= 0.50, detail);
    // The floor: N single-threaded walkers, each a process of its own on a
    // processor of its own and its own Nth of WHERE's second level.
    const auto against_separate_walkers = [&](unsigned n, const std::string &where,
                                              const std::string &which) {
      std::vector<std::vector<std::string>> walkers(n, fd_args);
      for (std::vector<std::string> &walker : walkers) walker.insert(walker.begin() + 1, "-j1");
      std::size_t next = 0;
      for (const auto &set : std::filesystem::directory_iterator(where)) {
        for (const auto &second : std::filesystem::directory_iterator(set.path())) {
          walkers[next++ % n].push_back(second.path().string());
        }
      }
      run(on_cores(n, check_on(n, where)));  // warm the cache
      run_side_by_side(walkers);
      std::vector<double> ratios, check_times, floor_times;
      for (int round = 0; round < 7; ++round) {
        check_times.push_back(run(on_cores(n, check_on(n, where))).seconds);
        floor_times.push_back(run_side_by_side(walkers));
        ratios.push_back(check_times.back() / floor_times.back());
      }
      const spread to_floor = spread_of(ratios);
      std::snprintf(detail, sizeof detail,
                    "%.0f ms vs %.0f ms for %u fd -j1 on their %u parts, median of 7, %.2f-%.2f",
                    median(check_times) * 1e3, median(floor_times) * 1e3, n, n, to_floor.min,
                    to_floor.max);
      row("check / separate walkers, " + std::to_string(n) + " cores" + which, to_floor.median,
          "<= 1.25", to_floor.median <= 1.25, detail);
    };
    // N cores each: check against fd, and check on N workers against one.
    const unsigned cores = processors();
    for (const unsigned n : {1u, 2u, 4u, 8u}) {
      if (n > cores) {
        std::printf("%-52s %10s  %-18s %s\n",
                    ("check / fd, both on " + std::to_string(n) + " cores").c_str(), "-", "",
                    ("not taken: this machine lets the process run on " + std::to_string(cores) +
                     " processors")
                        .c_str());
        continue;
      }
      const pair_figures against_fd =
          measure_pair(on_cores(n, check_on(n, tree)), on_cores(n, fd_on(n, tree)), 7);
      const double goal = n == 8 ? 0.60 : 0.80;
      std::snprintf(detail, sizeof detail, "%.0f ms vs %.0f ms for fd -j%u, median of 7, %.2f-%.2f",
                    against_fd.a_seconds * 1e3, against_fd.b_seconds * 1e3, n, against_fd.ratio.min,
                    against_fd.ratio.max);
      row("check / fd, both on " + std::to_string(n) + " core" + (n == 1 ? "" : "s"),
          against_fd.ratio.median, n == 8 ? "<= 0.60" : "<= 0.80", against_fd.ratio.median <= goal,
          detail);
      if (n == 1) continue;
      against_separate_walkers(n, tree, "");
      const pair_figures scaling =
          measure_pair(on_cores(n, check_on(n, tree)), on_cores(n, check_on(1, tree)), 7);
      const double limit = 1.3 / n;
      std::snprintf(detail, sizeof detail, "%.0f ms vs %.0f ms, median of 7, %.2f-%.2f, goal %.4g",
                    scaling.a_seconds * 1e3, scaling.b_seconds * 1e3, scaling.ratio.min,
                    scaling.ratio.max, limit);
      char goal_text[32];
      std::snprintf(goal_text, sizeof goal_text, "<= %.4g", limit);
      row("check -J" + std::to_string(n) + " / -J1, both on " + std::to_string(n) + " cores",
          scaling.ratio.median, goal_text, scaling.ratio.median <= limit, detail);
    }

    // On 8 cores, a tree in which nearly every directory is handed on
    // (87,381 directories, 21,845 with subdirectories): check against the
    // separate walkers and against itself on one worker.
    if (cores >= 8) {
      const std::string bushy = top + "/bushy";
      make_bushy_tree(bushy, 8, 4);
      against_separate_walkers(8, bushy, ", every directory with 4");
      const pair_figures scaling =
          measure_pair(on_cores(8, check_on(8, bushy)), on_cores(8, check_on(1, bushy)), 7);
      std::snprintf(detail, sizeof detail, "%.0f ms vs %.0f ms, median of 7, %.2f-%.2f",
                    scaling.a_seconds * 1e3, scaling.b_seconds * 1e3, scaling.ratio.min,
                    scaling.ratio.max);
      row("check -J8 / -J1, 8 cores, every directory with 4", scaling.ratio.median, "", true,
          detail);
      std::filesystem::remove_all(bushy);
    }

    // The monitoring's format against the table, taking turns.
    {
      const std::vector<std::string> text = {tool, "check", "--jobs=1", tree};
      const std::vector<std::string> metrics = {tool, "check", "--jobs=1", "--format=prometheus",
                                                tree};
      std::vector<double> ratios;
      for (int round = 0; round < 7; ++round) {
        const double text_seconds = run(text).seconds;
        ratios.push_back(run(metrics).seconds / text_seconds);
      }
      const spread cost = spread_of(ratios);
      std::snprintf(detail, sizeof detail, "median of 7 rounds, %.2f-%.2f", cost.min, cost.max);
      row("check --format=prometheus / check, same tree", cost.median, "<= 1.05",
          cost.median <= 1.05, detail);
    }

    // Three times the tree: the time per directory and the memory stay,
    // and the workers of every core cost at most twice the memory of one.
    const std::string large_tree = top + "/large";
    make_tree(large_tree, 30);
    const pair_figures small = measure_pair(check_on(1, tree), {"true"}, 5);
    const pair_figures large = measure_pair(check_on(1, large_tree), {"true"}, 5);
    const double growth = large.a_seconds / (3 * small.a_seconds);
    std::snprintf(detail, sizeof detail,
                  "%.0f ms for 300,000 vs %.0f ms for 100,000 directories, -J1",
                  large.a_seconds * 1e3, small.a_seconds * 1e3);
    row("check time per directory, 300,000 / 100,000", growth, "<= 1.20", growth <= 1.20, detail);
    const double memory =
        static_cast<double>(large.a_rss_kib) / static_cast<double>(small.a_rss_kib);
    std::snprintf(detail, sizeof detail, "%ld KiB vs %ld KiB peak, -J1", large.a_rss_kib,
                  small.a_rss_kib);
    row("check peak memory, 300,000 / 100,000", memory, "<= 1.10", memory <= 1.10, detail);
    const pair_figures every_core =
        measure_pair({tool, "check", "--quiet", large_tree}, {"true"}, 3);
    const double workers_memory =
        static_cast<double>(every_core.a_rss_kib) / static_cast<double>(large.a_rss_kib);
    std::snprintf(detail, sizeof detail, "%ld KiB on %u workers vs %ld KiB on one",
                  every_core.a_rss_kib, cores, large.a_rss_kib);
    row("check peak memory, default workers / -J1, 300,000", workers_memory, "<= 2",
        workers_memory <= 2, detail);
    std::filesystem::remove_all(large_tree);
    memory_on_a_million(tool);

    // Many bad lines within the loader's bound, and a 2 GB sparse file.
    const std::string bad = top + "/bad.volinfo";
    {
      std::ofstream out(bad);
      for (int i = 0; out.tellp() < (1 << 20) - 64; ++i) {
        out << "VOLUME_OPTS:BOGUS" << i % 1000 << "  usedots\n";
      }
    }
    const std::string sparse = top + "/sparse.volinfo";
    std::ofstream(sparse).close();
    if (truncate(sparse.c_str(), 2LL << 30) != 0) result = 1;
    for (const auto &[name, file, format] :
         {std::tuple{"lint peak memory, 1 MiB of bad lines (MiB)", bad, "text"},
          std::tuple{"lint --format=json peak memory, same file (MiB)", bad, "json"}}) {
      const run_figures linted =
          run({tool, "lint", std::string("--format=") + format, std::string("--file=") + file});
      const double mib = static_cast<double>(linted.max_rss_kib) / 1024.0;
      char time_detail[64];
      std::snprintf(time_detail, sizeof time_detail, "%.2f s, exit %d", linted.seconds,
                    linted.status);
      row(name, mib, "< 64", mib < 64, time_detail);
    }
    std::vector<double> sparse_times;
    for (int round = 0; round < 5; ++round) {
      sparse_times.push_back(run({tool, "lint", "--file=" + sparse}).seconds * 1e3);
    }
    const spread sparse_ms = spread_of(sparse_times);
    std::snprintf(detail, sizeof detail, "median of 5 runs, %.1f-%.1f ms", sparse_ms.min,
                  sparse_ms.max);
    row("lint of a 2 GB sparse file (ms)", sparse_ms.median, "< 50", sparse_ms.median < 50, detail);
  } catch (const std::exception &error) {
    // The figures left are not taken: say why, not only by the status.
    std::fprintf(stderr, "volinfo_bench: the tool's figures stop here: %s\n", error.what());
    result = 1;
  }
  std::filesystem::remove_all(top);
  return result;
}

}  // namespace vinfo_bench
