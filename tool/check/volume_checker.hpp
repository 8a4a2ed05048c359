// The volumes check finds: each examined (loaded and linted) on whichever
// worker of the walk found it, then reported, in the walk's order, as a
// row of the table, an element of the JSON object or metrics; and the
// summary that counts each volume once, by its verdict.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/check_options.hpp"
#include "check/prometheus_metrics.hpp"
#include "common/lock_wait.hpp"
#include "common/policy/finding_policy.hpp"
#include "common/settings/settings_lint.hpp"
#include "common/volume_load.hpp"

namespace volinfo_tool {

// Keeps up to findings_kept_per_code findings of each code and counts all,
// by severity.
class finding_summary : public finding_sink {
 public:
  static constexpr unsigned findings_kept_per_code = 100;

  void found(const finding &f) override {
    ++total;
    ++by_severity[static_cast<std::size_t>(f.severity)];
    if (++per_code_[f.code] <= findings_kept_per_code) kept.push_back(f);
  }
  unsigned total = 0;
  unsigned by_severity[std::size(severity_names)] = {};
  std::vector<finding> kept;

 private:
  std::map<std::string, unsigned> per_code_;
};

// What became of a volume, one word each: in the table, the summary and
// JSON alike.
enum class volume_verdict { ok, problems, locked, unloadable };
inline constexpr const char *verdict_words[] = {"ok", "problems", "locked", "unloadable"};

// A place below a PATH that the walk could not look at, and why.
struct unseen_place {
  std::string path;
  std::string reason;
};

// One volume as a worker found it.
struct examined_volume {
  examined_volume(std::string root_path, loaded_volume load)
      : root(std::move(root_path)), loaded(std::move(load)) {}

  std::string root;
  std::pair<dev_t, ino_t> identity{};  // of the root, to know it again
  loaded_volume loaded;
  finding_summary findings;
  unsigned accepted = 0;        // findings the policy accepted
  unsigned below_severity = 0;  // findings below --severity
  volume_verdict verdict = volume_verdict::unloadable;
  std::string locked;  // why, when the lock was not granted
  // Why it could not be looked at (no descriptor was free), when it
  // could not: it is then a place not looked at, not a verdict.
  std::string not_looked_at;
};

class volume_checker {
 public:
  explicit volume_checker(const check_options &options) : options_(options) {}

  // Loads and lints the volume rooted at ROOT (its name, ending in "/"),
  // reached through the descriptor DIR of that directory, waiting for its
  // lock no longer than WAIT.  Any number of threads may examine at once.
  examined_volume examine(const std::string &root, int dir, const wait_limit &wait) const;

  // In the walk's order, on one thread: a volume examined; a PATH with no
  // volume at, below or around it; a place that could not be looked at.
  void report(examined_volume &&volume);
  void no_volume(const std::string &path);
  void not_looked_at(const unseen_place &place);

  // Begins the output (the JSON object's head), and ends it.
  void start();
  void finish();

  // Volumes reported so far, counting one reached again.
  unsigned volumes_found() const { return found_; }
  bool all_clean() const;
  // What could not be looked at: places, locked volumes, PATHs that held
  // no volume.
  unsigned places_not_looked_at() const;

 private:
  unsigned count(volume_verdict verdict) const {
    return verdicts_[static_cast<std::size_t>(verdict)];
  }
  void print_row(const examined_volume &volume);
  void print_json(const examined_volume &volume);
  void finish_prometheus();
  void finish_json();
  void finish_text();

  const check_options &options_;
  bool first_ = true;
  unsigned volumes_ = 0;
  unsigned found_ = 0;
  unsigned verdicts_[std::size(verdict_words)] = {};
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  check_metrics metrics_;
  unsigned unseen_ = 0;
  unsigned without_volume_ = 0;
  unsigned accepted_ = 0;        // findings the policy accepted, in every volume
  unsigned below_severity_ = 0;  // findings below --severity, in every volume
  std::vector<unseen_place> unseen_places_;
  std::vector<unseen_place> no_volume_paths_;
  std::set<std::pair<dev_t, ino_t>> seen_;  // the roots reported so far
};

}  // namespace volinfo_tool
