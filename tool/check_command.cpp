// volinfo check [--format=text|json] [--cross-mounts] [--wait=SECONDS]
// [PATH...]: every volume below each PATH, loaded and linted, in one table.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "colour.hpp"
#include "commands.hpp"
#include "directory_entries.hpp"
#include "escaped_text.hpp"
#include "finding_json.hpp"
#include "finding_policy.hpp"
#include "lock_wait.hpp"
#include "message_codes.hpp"
#include "output_file.hpp"
#include "prometheus_metrics.hpp"
#include "record_format.hpp"
#include "settings_lint.hpp"
#include "shared_options.hpp"
#include "show_json.hpp"
#include "tool_messages.hpp"
#include "volinfo/internal.hpp"
#include "volume_load.hpp"
#include "volume_locator.hpp"

namespace volinfo_tool {

const char check_help[] =
    "Usage: volinfo check [--format=text|json|prometheus] [--output=FILE]\n"
    "                     [--quiet] [--null] [--color=WHEN]\n"
    "                     [--ignore=CODE[,CODE...]] [--severity=LEVEL]\n"
    "                     [--policy=FILE] [--cross-mounts] [--wait=SECONDS]\n"
    "                     [PATH...]\n"
    "Walk the tree below each PATH (default: the current directory), find\n"
    "every directory that holds .AppleDesktop, nested volumes included, and\n"
    "the volume that holds PATH when it lies inside one, and load and lint\n"
    "each volume's settings.  Prints a line per volume: the verdict (ok,\n"
    "problems, unloadable when the settings cannot be loaded, or locked when\n"
    "their lock was not granted in time), read-only or not, the Mac and\n"
    "volume codepages, the AppleDouble version, the CNID backend, the number\n"
    "of lint findings that count and the root; then each place below PATH\n"
    "that could not be looked at (a directory that cannot be read, one\n"
    "whose name is too long for the loader, a file system mounted there),\n"
    "each PATH with no volume (\"no volume: PATH\"), and \"N volumes, M with\n"
    "problems\", which counts each volume once, by its verdict, and the\n"
    "findings set aside.\n" POLICY_HELP
    "Symbolic links are not followed, and the walk stays on the file system\n"
    "of each PATH.  On a terminal, progress is shown on standard error while\n"
    "the walk goes on.\n"
    "\n"
    "  -j, --json           the same as --format=json\n"
    "  -f, --format=FORMAT  text (the default), json: one object with the\n"
    "                       tool, version, schema_version, host, started,\n"
    "                       volumes (root_path, verdict, record, findings,\n"
    "                       messages), not_looked_at, without_volume,\n"
    "                       summary and duration_seconds; or prometheus: the\n"
    "                       Prometheus text format (volinfo_volume_verdict,\n"
    "                       volinfo_volume_findings, volinfo_volumes, ...)\n"
    "      --paths-from=FILE  check the PATHs FILE lists, one a line (blank\n"
    "                       lines and lines that begin with # left out)\n"
    "      --output=FILE    write to a new file beside FILE, mode 0644, and\n"
    "                       rename it over FILE once whole (for the node\n"
    "                       exporter's textfile collector)\n" POLICY_OPTIONS_HELP
    "      --cross-mounts   walk into other file systems mounted below PATH\n"
    "      --wait=SECONDS   how long to wait for each volume's lock\n"
    "                       (default: 5 seconds)\n"
    "      --color=WHEN     colour the verdicts: auto (on a terminal, unless\n"
    "                       NO_COLOR is set), always or never\n"
    "  -q, --quiet          print nothing: the exit status alone tells\n"
    "  -z, --null           print only the root of each volume found, raw and\n"
    "                       ended by a NUL byte (places not looked at go to\n"
    "                       standard error)\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 when every volume loads and lints clean and every place\n"
    "below PATH was looked at; 1 when a volume has problems (findings that\n"
    "count, among them) or is unloadable; 3 when a PATH or a place below it\n"
    "could not be looked at (unreadable, too deep to name, another file\n"
    "system not entered, locked) or a PATH holds no volume; 2 on a usage\n"
    "error or an error in the policy.\n";

namespace {

constexpr unsigned findings_kept_per_code = 100;

// Keeps up to findings_kept_per_code findings of each code and counts all,
// by severity.
class finding_summary : public finding_sink {
 public:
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

struct check_options : shared_options {
  bool colour = false;  // what colour_asked comes to
  bool cross_mounts = false;
  bool prometheus = false;  // --format=prometheus
  std::string output;       // --output=FILE, or empty for standard output
  policy_in_force policy;
};

// What became of a volume, one word each: in the table, the summary and
// JSON alike.
enum class volume_verdict { ok, problems, locked, unloadable };
constexpr const char *verdict_words[] = {"ok", "problems", "locked", "unloadable"};

const char *verdict_word(volume_verdict verdict) {
  return verdict_words[static_cast<std::size_t>(verdict)];
}

// The version of check's JSON, which its schema names.
constexpr int check_schema_version = 3;

// A place below a PATH that the walk could not look at, and why.
struct unseen_place {
  std::string path;
  std::string reason;
};

class volume_checker {
 public:
  explicit volume_checker(const check_options &options) : options_(options) {}

  // Checks the volume rooted at ROOT (its name, ending in "/"), reached
  // through the descriptor DIR of that directory.
  void check(const std::string &root, int dir) {
    ++found_;
    // A volume reached through two PATHs (home and home/alice) is one.
    struct stat status {};
    if (fstat(dir, &status) == 0 && !seen_.insert({status.st_dev, status.st_ino}).second) return;
    ++volumes_;
    const located_volume volume(root, vinfo::descriptor(dup(dir)), 0);
    const loaded_volume loaded = load_volume(volume, options_.wait);
    finding_summary findings;
    policy_filter judged(options_.policy, root, findings);
    bool linted = false;
    if (loaded.lock != lock_outcome::gave_up) {
      lint_report report;
      vinfo::settings_file file(
          volume.open_below_root(vinfo::settings_path, vinfo::settings_file::open_flags));
      bounded_shared_lock lock(volume.settings_file_name(), options_.wait);
      linted = lint_settings(file, judged, report, lock.taker());
      if (linted) lint_readers(file.descriptor(), volume.settings_file_name(), judged);
    }
    accepted_ += judged.accepted;
    below_severity_ += judged.below_severity;
    const bool ok = loaded.loaded && loaded.charsets_registered && linted && findings.total == 0;
    const volume_verdict verdict = loaded.lock == lock_outcome::gave_up ? volume_verdict::locked
                                   : !loaded.loaded                     ? volume_verdict::unloadable
                                   : ok                                 ? volume_verdict::ok
                                                                        : volume_verdict::problems;
    // Each volume is counted once, by its verdict.
    ++verdicts_[static_cast<std::size_t>(verdict)];
    std::string locked;
    if (verdict == volume_verdict::locked) {
      locked = "gave up waiting " + seconds_text(options_.wait.seconds) + " for the lock on " +
               volume.settings_file_name() +
               (loaded.holder.empty() ? "" : ", held by " + loaded.holder);
    }
    if (options_.prometheus) {
      metrics_.volumes.push_back(
          {root,
           verdict_word(verdict),
           {std::begin(findings.by_severity), std::end(findings.by_severity)},
           judged.accepted,
           judged.below_severity});
    } else if (options_.json) {
      print_json(root, loaded, findings, judged, verdict, locked);
    } else if (options_.null) {
      print_name(root, options_);
    } else {
      print_row(root, loaded, findings, verdict, locked);
    }
  }

  // PATH was walked and no volume was found at or below it, nor one
  // around it: an unmounted share's empty mount point, a mistyped PATH.
  void no_volume(const std::string &path) {
    ++without_volume_;
    no_volume_paths_.push_back({path, "no volume is at or below it, and none holds it"});
  }

  void not_looked_at(const unseen_place &place) {
    ++unseen_;
    unseen_places_.push_back(place);
  }

  void finish() {
    if (options_.json) {
      finish_json();
      return;
    }
    // With --null standard output holds the roots alone, with
    // --format=prometheus the metrics; what was not looked at is said all
    // the same.
    if (options_.null || options_.prometheus) {
      for (const unseen_place &place : unseen_places_) {
        tool_error("not looked at: %s: %s\n", escaped(place.path).c_str(),
                   escaped(place.reason).c_str());
      }
      for (const unseen_place &place : no_volume_paths_) {
        tool_error("no volume: %s: %s\n", escaped(place.path).c_str(),
                   escaped(place.reason).c_str());
      }
      if (options_.prometheus) finish_prometheus();
      return;
    }
    for (const unseen_place &place : unseen_places_) {
      std::printf("not looked at: %s: %s\n", escaped(place.path).c_str(),
                  escaped(place.reason).c_str());
    }
    for (const unseen_place &place : no_volume_paths_) {
      std::printf("no volume: %s: %s\n", escaped(place.path).c_str(),
                  escaped(place.reason).c_str());
    }
    std::printf("%u volume%s, %u with problems", volumes_, volumes_ == 1 ? "" : "s",
                count(volume_verdict::problems));
    if (count(volume_verdict::unloadable) != 0) {
      std::printf(", %u unloadable", count(volume_verdict::unloadable));
    }
    if (count(volume_verdict::locked) != 0) {
      std::printf(", %u locked", count(volume_verdict::locked));
    }
    if (unseen_ != 0) {
      std::printf(", %u place%s not looked at", unseen_, unseen_ == 1 ? "" : "s");
    }
    if (without_volume_ != 0) {
      std::printf(", %u PATH%s without a volume", without_volume_, without_volume_ == 1 ? "" : "s");
    }
    if (accepted_ != 0) {
      std::printf(", %u finding%s accepted by policy", accepted_, accepted_ == 1 ? "" : "s");
    }
    if (below_severity_ != 0) {
      std::printf(", %u finding%s below --severity=%s", below_severity_,
                  below_severity_ == 1 ? "" : "s", severity_name(options_.policy.least));
    }
    std::putchar('\n');
  }

  unsigned volumes() const { return volumes_; }
  // Volumes found so far, counting one reached again.
  unsigned volumes_found() const { return found_; }
  bool all_clean() const { return count(volume_verdict::ok) == volumes_ && unseen_ == 0; }
  // What could not be looked at: places, locked volumes, PATHs that held
  // no volume.
  unsigned places_not_looked_at() const {
    return unseen_ + without_volume_ + count(volume_verdict::locked);
  }

  // Begins the JSON object of the check: who made it, where and when.
  void start_json() {
    if (!options_.json) return;
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char started[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
    nlohmann::ordered_json head;
    head["tool"] = "volinfo";
    head["version"] = VOLINFO_VERSION_STRING;
    head["schema_version"] = check_schema_version;
    head["host"] = host;
    head["started"] = started;
    const std::string text = json_text(head);
    // The object stays open: the volumes follow as they are found.
    std::fputs(text.substr(0, text.find_last_not_of(" \n", text.rfind('}') - 1) + 1).c_str(),
               stdout);
    std::fputs(",\n  \"volumes\": [", stdout);
  }

 private:
  void finish_prometheus() {
    metrics_.verdicts.assign(std::begin(verdict_words), std::end(verdict_words));
    metrics_.not_looked_at = unseen_;
    metrics_.without_volume = without_volume_;
    metrics_.duration_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    metrics_.finished_at =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::fputs(prometheus_text(metrics_).c_str(), stdout);
  }

  unsigned count(volume_verdict verdict) const {
    return verdicts_[static_cast<std::size_t>(verdict)];
  }

  void print_row(const std::string &root, const loaded_volume &volume,
                 const finding_summary &findings, volume_verdict verdict,
                 const std::string &locked) {
    if (first_) {
      std::printf("%-10s %-3s %-17s %-12s %-7s %-8s %8s  %s\n", "VERDICT", "RO", "MAC_CODEPAGE",
                  "VOL_CODEPAGE", "ADOUBLE", "CNID", "FINDINGS", "ROOT");
      first_ = false;
    }
    const volinfo &vi = volume.record;
    const bool loaded = volume.loaded;
    const char *version = adouble_version_name(vi.adouble_version);
    const auto text = [loaded](const char *value) {
      return !loaded ? std::string("-") : value ? display_text(value) : std::string("(absent)");
    };
    const bool ok = verdict == volume_verdict::ok;
    const char *verdict_colour = ok ? colour_good : loaded ? colour_warning : colour_bad;
    std::printf("%s %-3s %s %s %-7s %s %8u  %s\n",
                painted(cell(verdict_word(verdict), 10), verdict_colour, options_.colour).c_str(),
                !loaded                                       ? "-"
                : (vi.volume_options & VOL_OPT_READONLY) != 0 ? "yes"
                                                              : "no",
                cell(text(vi.mac_codepage), 17).c_str(), cell(text(vi.volume_codepage), 12).c_str(),
                !loaded   ? "-"
                : version ? version
                          : "(none)",
                cell(text(vi.cnid_backend), 8).c_str(), findings.total, escaped(root).c_str());
    // Why it is not ok, under its row.
    if (!locked.empty()) std::printf("  %s\n", escaped(locked).c_str());
    if (!locked.empty() || ok) return;
    for (const std::string &message : volume.messages) std::printf("  %s\n", message.c_str());
    if (findings.total != 0) {
      std::set<std::string> codes;
      for (const finding &f : findings.kept) codes.insert(f.code);
      std::string listed;
      for (const std::string &code : codes) listed += (listed.empty() ? "" : ", ") + code;
      std::printf("  %u finding%s (%s): volinfo lint %s\n", findings.total,
                  findings.total == 1 ? "" : "s", listed.c_str(), escaped(root).c_str());
    }
  }

  // TEXT (escaped already) in a column WIDTH characters wide: padded, or
  // cut with "..." when it is wider, so that the columns after it stay
  // where the heading has them.
  static std::string cell(const std::string &text, std::size_t width) {
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters <= width) return text + std::string(width - characters, ' ');
    std::string cut;
    std::size_t kept = 0;
    for (const char c : text) {
      const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (starts_character && kept == width - 3) break;
      kept += starts_character;
      cut += c;
    }
    return cut + "...";
  }

  void print_json(const std::string &root, const loaded_volume &volume,
                  const finding_summary &findings, const policy_filter &judged,
                  volume_verdict verdict, const std::string &locked) {
    const std::string settings_name = root + vinfo::settings_path;
    nlohmann::ordered_json entry;
    entry["root_path"] = root;
    entry["verdict"] = verdict_word(verdict);
    entry["loaded"] = volume.loaded;
    entry["record"] = volume.loaded ? record_json(volume.record, volume.volume_registered())
                                    : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const finding &f : findings.kept) {
      list.push_back(finding_json(settings_name, f.line, severity_name(f.severity), f.code,
                                  f.message, f.hint));
    }
    entry["findings"] = std::move(list);
    entry["finding_count"] = findings.total;
    entry["accepted_count"] = judged.accepted;
    entry["below_severity_count"] = judged.below_severity;
    std::vector<std::string> messages = volume.messages;
    if (!locked.empty()) messages.push_back(locked);
    entry["messages"] = messages_json(messages);
    std::fputs(first_ ? "\n" : ",\n", stdout);
    first_ = false;
    std::fputs(indented(json_text(entry), 4).c_str(), stdout);
  }

  // JSON TEXT with every line indented by SPACES more.
  static std::string indented(const std::string &text, std::size_t spaces) {
    std::string out(spaces, ' ');
    for (const char c : text) {
      out += c;
      if (c == '\n') out.append(spaces, ' ');
    }
    return out;
  }

  static nlohmann::ordered_json places_json(const std::vector<unseen_place> &places) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const unseen_place &place : places) {
      list.push_back({{"path", place.path}, {"reason", place.reason}});
    }
    return list;
  }

  // Ends the JSON object: what was not looked at, the summary, the time.
  void finish_json() {
    nlohmann::ordered_json tail;
    tail["not_looked_at"] = places_json(unseen_places_);
    tail["without_volume"] = places_json(no_volume_paths_);
    nlohmann::ordered_json summary;
    summary["volumes"] = volumes_;
    for (std::size_t v = 0; v < std::size(verdict_words); ++v)
      summary[verdict_words[v]] = verdicts_[v];
    summary["not_looked_at"] = unseen_;
    summary["without_volume"] = without_volume_;
    summary["findings_accepted"] = accepted_;
    summary["findings_below_severity"] = below_severity_;
    tail["summary"] = std::move(summary);
    tail["duration_seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const std::string text = json_text(tail);
    std::fputs(first_ ? "],\n" : "\n  ],\n", stdout);
    std::fputs(text.substr(text.find('\n') + 1).c_str(), stdout);
    std::fputs("\n", stdout);
  }

  const check_options &options_;
  bool first_ = true;
  unsigned volumes_ = 0;
  unsigned verdicts_[std::size(verdict_words)] = {};
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  check_metrics metrics_;
  unsigned unseen_ = 0;
  unsigned found_ = 0;
  unsigned without_volume_ = 0;
  unsigned accepted_ = 0;        // findings the policy accepted, in every volume
  unsigned below_severity_ = 0;  // findings below --severity, in every volume
  std::vector<unseen_place> unseen_places_;
  std::vector<unseen_place> no_volume_paths_;
  std::set<std::pair<dev_t, ino_t>> seen_;  // the roots checked so far
};

// Shows on a terminal how far the walk has got.
class progress {
 public:
  explicit progress(bool wanted) : shown_(wanted && isatty(STDERR_FILENO) != 0) {}
  ~progress() { clear(); }
  progress(const progress &) = delete;
  progress &operator=(const progress &) = delete;

  void directory(unsigned volumes) {
    if (!shown_ || ++directories_ % 256 != 0) return;
    std::fprintf(stderr, "\rvolinfo: %lu directories, %u volumes", directories_, volumes);
    drawn_ = true;
  }
  // Before something else goes to standard error.
  void clear() {
    if (shown_ && drawn_) std::fputs("\r\x1b[K", stderr);
    drawn_ = false;
  }

 private:
  const bool shown_;
  bool drawn_ = false;
  unsigned long directories_ = 0;
};

// Walks the trees below the PATHs: reads each directory once, checks it as
// a volume when it holds the marker, and goes on into its subdirectories
// in name order (not into .AppleDesktop, not through links, not onto
// other file systems unless asked).  Each directory is opened relative to
// its parent's descriptor, so that a directory exchanged with a link
// meanwhile cannot lead the walk out of the tree; the descriptors of the
// directories above the one being read stay open, and what is kept is the
// names of the subdirectories still to visit, so memory grows with the
// tree's depth and width, not its size.
class tree_walk {
 public:
  tree_walk(const check_options &options, volume_checker &checker, progress &shown)
      : options_(options), checker_(checker), shown_(shown) {}

  // False when PATH itself cannot be walked.
  bool walk(const char *path) {
    // The PATH is the administrator's own: a link there is followed.
    vinfo::descriptor top(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char name[vinfo::path_buffer_size];
    struct stat status {};
    if (top.get() < 0 || fstat(top.get(), &status) != 0 ||
        vinfo::directory_name(top.get(), path, name, sizeof name) == 0) {
      const int error = errno;
      report(path, error);
      unseen(path, std::strerror(error));
      return false;
    }
    opener_.emplace(options_.cross_mounts, status.st_dev);
    path_ = name;
    if (path_ != "/") path_ += '/';
    const unsigned found_before = checker_.volumes_found();
    check_volume_around(path);
    visit(std::move(top));
    if (checker_.volumes_found() == found_before) checker_.no_volume(name);
    return true;
  }

 private:
  // A PATH inside a volume stands for that volume too, as it does for
  // every other command.
  void check_volume_around(const char *path) {
    char root[vinfo::path_buffer_size];
    std::size_t levels = 0;
    const vinfo::descriptor start(vinfo::open_volume_start(path, root, sizeof root, &levels));
    if (start.get() < 0 || levels == 0) return;  // none, or PATH is its root
    const vinfo::descriptor dir(
        vinfo::open_above(start.get(), levels, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
      shown_.clear();
      checker_.check(root, dir.get());
    }
  }

  void report(const std::string &path, int error) {
    shown_.clear();
    tool_error("cannot read %s: %s\n", escaped(path).c_str(), std::strerror(error));
  }

  void unseen(const std::string &path, const std::string &reason) {
    checker_.not_looked_at({path, reason});
  }

  // Visits the directory DIR, whose name followed by "/" is path_.
  void visit(vinfo::descriptor dir) {
    shown_.directory(checker_.volumes());
    // This directory's subdirectories go on the stack of names still to
    // visit, above those of the directories it lies in.
    const std::size_t first = pending_.size();
    bool marked = false;
    const bool listed =
        entries_.list(dir.get(), [&](std::string_view entry_name, unsigned char type) {
          if (type == DT_UNKNOWN) {
            const std::string entry(entry_name);
            struct stat entry_status {};
            if (fstatat(dir.get(), entry.c_str(), &entry_status, AT_SYMLINK_NOFOLLOW) != 0) return;
            type = S_ISDIR(entry_status.st_mode)   ? DT_DIR
                   : S_ISLNK(entry_status.st_mode) ? DT_LNK
                                                   : DT_REG;
          }
          if (entry_name == vinfo::volume_marker) {
            // A link counts if it leads somewhere, as the loader sees it.
            struct stat target {};
            marked = type != DT_LNK || fstatat(dir.get(), vinfo::volume_marker, &target, 0) == 0;
          } else if (type == DT_DIR) {
            pending_.emplace_back(entry_name);
          }
        });
    if (!listed) unseen(directory_name(), std::strerror(errno));
    if (marked) {
      shown_.clear();
      if (path_.size() >= vinfo::path_buffer_size) {
        unseen(directory_name(), too_long);
      } else {
        checker_.check(path_, dir.get());
      }
    }
    const std::size_t end = pending_.size();
    std::sort(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
    const std::size_t length = path_.size();
    for (std::size_t i = first; i < end; ++i) {
      path_ += pending_[i];
      // The loader can name no volume root longer than its buffer.
      if (path_.size() + 1 >= vinfo::path_buffer_size) {
        unseen(path_, too_long);
      } else if (vinfo::descriptor child(opener_->open(dir.get(), pending_[i].c_str()));
                 child.get() >= 0) {
        path_ += '/';
        visit(std::move(child));
      } else if (errno == EXDEV) {
        // Volumes are often file systems of their own: one not entered is
        // said, or a check of their parent would pass with nothing seen.
        unseen(path_, other_file_system);
      } else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) {
        // Gone, or made a link or a file since it was listed, is no part
        // of the tree.
        unseen(path_, std::strerror(errno));
      }
      path_.resize(length);
    }
    pending_.resize(first);
  }

  // The name of the directory being visited, without its final "/".
  std::string directory_name() const {
    return path_.size() > 1 ? path_.substr(0, path_.size() - 1) : path_;
  }

  static constexpr const char *other_file_system =
      "another file system is mounted here; --cross-mounts enters it";
  static constexpr const char *too_long =
      "its name is longer than the 4095 bytes the loader takes, so it can hold no volume the "
      "server could load";

  const check_options &options_;
  volume_checker &checker_;
  progress &shown_;
  std::optional<subdirectory_opener> opener_;  // for the tree below the PATH walked
  directory_entries entries_;
  std::string path_;                  // the directory being visited, with a final "/"
  std::vector<std::string> pending_;  // subdirectories still to visit, level above level
};

// The PATHs FILE lists, one a line; blank lines and lines that begin with
// "#" are left out.  The file is the administrator's, read up to the
// loader's bound.  False after a message when it cannot be read.
bool read_path_list(const char *file, std::vector<std::string> &paths) {
  const vinfo::descriptor fd(open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while (fd.get() >= 0 && (got = read(fd.get(), buffer, sizeof buffer)) > 0 &&
         text.size() <= static_cast<std::size_t>(vinfo::max_settings_size)) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (fd.get() < 0 || got < 0) {
    tool_error("cannot read %s: %s\n", escaped(file).c_str(), std::strerror(errno));
    return false;
  }
  if (text.size() > static_cast<std::size_t>(vinfo::max_settings_size)) {
    tool_error("cannot read %s: it is larger than 1 MiB\n", escaped(file).c_str());
    return false;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '#') paths.push_back(line);
    start = end + 1;
  }
  return true;
}

// The walk holds a descriptor per level of the tree: let it have as many
// as the system allows this process.
void allow_every_descriptor() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int run_check(int argc, char **argv) {
  enum { cross_mounts_option = first_own_option, output_option, paths_from_option };
  static const option long_options[] = {
      format_long_option,
      {"output", required_argument, nullptr, output_option},
      {"paths-from", required_argument, nullptr, paths_from_option},
      json_long_option,
      ignore_long_option,
      severity_long_option,
      policy_long_option,
      quiet_long_option,
      {"cross-mounts", no_argument, nullptr, cross_mounts_option},
      wait_long_option,
      colour_long_option,
      null_long_option,
      {"help", no_argument, nullptr, 'h'},
      {}};
  check_options options;
  std::vector<std::string> listed;  // from --paths-from
  bool paths_listed = false;
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, "f:i:S:jqzh", long_options, nullptr)) != -1;) {
    // The monitoring's format is check's alone.
    if (opt == 'f' && std::string_view(optarg) == "prometheus") {
      options.prometheus = true;
      options.json = false;
      continue;
    }
    if (opt == 'f' || opt == 'j') options.prometheus = false;
    switch (take_shared_option(opt, optarg, options)) {
      case option_taken::taken: continue;
      case option_taken::refused: return exit_usage;
      case option_taken::not_shared: break;
    }
    switch (take_policy_option(opt, optarg, options.policy)) {
      case option_taken::taken: continue;
      case option_taken::refused: return exit_usage;
      case option_taken::not_shared: break;
    }
    switch (opt) {
      case cross_mounts_option: options.cross_mounts = true; break;
      case output_option: options.output = optarg; break;
      case paths_from_option:
        if (!read_path_list(optarg, listed)) return exit_not_looked;
        paths_listed = true;
        break;
      case 'h': return print_help(check_help);
      default: return option_error("check", argv, long_options);
    }
  }
  std::vector<const char *> paths(argv + optind, argv + argc);
  for (const std::string &path : listed) paths.push_back(path.c_str());
  if (paths.empty() && paths_listed)
    return usage_error("--paths-from names a file that lists no PATH");
  if (paths.empty()) paths.push_back(".");
  // Nothing is checked under half a policy.
  if (!options.policy.read()) return exit_usage;
  if (options.quiet && !silence_standard_output()) return exit_not_looked;
  options.colour = colour_wanted(options.colour_asked);
  allow_every_descriptor();

  output_file output;
  if (!options.output.empty() && !output.begin(options.output, 0644)) return exit_not_looked;
  volume_checker checker(options);
  checker.start_json();
  bool walked = true;
  {
    progress shown(!options.quiet);
    tree_walk walker(options, checker, shown);
    for (const char *path : paths) walked = walker.walk(path) && walked;
  }
  checker.finish();
  if (!options.output.empty() && !output.commit()) return exit_not_looked;
  if (!walked || checker.places_not_looked_at() != 0) return exit_not_looked;
  return checker.all_clean() ? exit_ok : exit_problems;
}

}  // namespace volinfo_tool
