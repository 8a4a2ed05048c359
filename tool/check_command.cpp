// volinfo check [--format=text|json] [--cross-mounts] [PATH...]: every
// volume below each PATH, loaded and linted, in one table.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "keyword_tables.hpp"
#include "record_format.hpp"
#include "settings_file.hpp"
#include "settings_lint.hpp"
#include "show_json.hpp"
#include "escaped_text.hpp"
#include "volume_load.hpp"
#include "volume_root.hpp"

namespace volinfo_tool {

const char check_help[] =
    "Usage: volinfo check [--format=text|json] [--cross-mounts] [PATH...]\n"
    "Walk the tree below each PATH (default: the current directory), find\n"
    "every directory that holds .AppleDesktop, nested volumes included, and\n"
    "load and lint each volume's settings.  Prints a line per volume: the\n"
    "verdict (ok, problems, or fails when the settings cannot be loaded),\n"
    "read-only or not, the Mac and volume codepages, the AppleDouble\n"
    "version, the CNID backend, the number of lint findings and the root;\n"
    "then \"N volumes, M with problems\".  Symbolic links are not followed,\n"
    "and the walk stays on the file system of each PATH.  Directories that\n"
    "cannot be read are reported on standard error and skipped.  On a\n"
    "terminal, progress is shown on standard error while the walk goes on.\n"
    "\n"
    "  -f, --format=FORMAT  text (the default) or json: an array with an\n"
    "                       object per volume (root_path, ok, record,\n"
    "                       findings, messages)\n"
    "      --cross-mounts   walk into other file systems mounted below PATH\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 when every volume loads and lints clean, 1 otherwise, 2\n"
    "on a usage error.\n";

namespace {

constexpr unsigned findings_kept_per_code = 100;

// A volume root's name as the loader gives it, ending in "/".
std::string root_name(const std::string &dir) {
  return dir == "/" ? dir : dir + "/";
}

// Keeps up to findings_kept_per_code findings of each code and counts all.
class finding_summary : public finding_sink {
 public:
  void found(const finding &f) override {
    ++total;
    if (++per_code_[f.code] <= findings_kept_per_code) kept.push_back(f);
  }
  unsigned total = 0;
  std::vector<finding> kept;

 private:
  std::map<std::string, unsigned> per_code_;
};

struct check_options {
  bool json = false;
  bool cross_mounts = false;
};

class volume_checker {
 public:
  explicit volume_checker(const check_options &options) : options_(options) {}

  void check(const std::string &root) {
    ++volumes_;
    const std::string file = root_name(root) + vinfo::settings_path;
    const loaded_volume volume = load_volume(root.c_str(), wait_limit{}, file);
    finding_summary findings;
    lint_report report;
    const bool linted = lint_settings_file(file.c_str(), findings, report);
    const bool ok = volume.settings.loaded() && volume.settings.charsets_registered() && linted &&
                    findings.total == 0;
    if (!ok) ++with_problems_;
    if (options_.json) {
      print_json(root, volume, findings, ok);
    } else {
      print_row(root, volume, findings, ok);
    }
  }

  void finish() {
    if (options_.json) {
      std::fputs(first_ ? "[]\n" : "\n]\n", stdout);
      return;
    }
    std::printf("%u volume%s, %u with problems\n", volumes_, volumes_ == 1 ? "" : "s",
                with_problems_);
  }

  unsigned volumes() const { return volumes_; }
  bool all_clean() const { return with_problems_ == 0; }

 private:
  void print_row(const std::string &root, const loaded_volume &volume,
                 const finding_summary &findings, bool ok) {
    if (first_) {
      std::printf("%-8s %-3s %-17s %-12s %-7s %-8s %8s  %s\n", "VERDICT", "RO", "MAC_CODEPAGE",
                  "VOL_CODEPAGE", "ADOUBLE", "CNID", "FINDINGS", "ROOT");
      first_ = false;
    }
    const volinfo &vi = volume.settings.record();
    const bool loaded = volume.settings.loaded();
    const char *version = adouble_version_name(vi.adouble_version);
    const auto text = [loaded](const char *value) {
      return !loaded ? std::string("-") : value ? display_text(value) : std::string("(absent)");
    };
    std::printf("%-8s %-3s %-17s %-12s %-7s %-8s %8u  %s\n",
                !loaded ? "fails"
                : ok    ? "ok"
                        : "problems",
                !loaded                                       ? "-"
                : (vi.volume_options & VOL_OPT_READONLY) != 0 ? "yes"
                                                              : "no",
                text(vi.mac_codepage).c_str(), text(vi.volume_codepage).c_str(),
                !loaded   ? "-"
                : version ? version
                          : "(none)",
                text(vi.cnid_backend).c_str(), findings.total, escaped(root_name(root)).c_str());
  }

  void print_json(const std::string &root, const loaded_volume &volume,
                  const finding_summary &findings, bool ok) {
    nlohmann::ordered_json entry;
    entry["root_path"] = root_name(root);
    entry["ok"] = ok;
    entry["loaded"] = volume.settings.loaded();
    entry["record"] = volume.settings.loaded()
                          ? record_json(volume.settings.record(), volume.volume_registered())
                          : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const finding &f : findings.kept) {
      list.push_back(
          {{"line", f.line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.line)},
           {"code", f.code},
           {"message", f.message},
           {"hint", f.hint}});
    }
    entry["findings"] = std::move(list);
    entry["finding_count"] = findings.total;
    entry["messages"] = volume.messages;
    std::fputs(first_ ? "[\n" : ",\n", stdout);
    first_ = false;
    std::fputs(json_array_element(entry).c_str(), stdout);
  }

  const check_options &options_;
  bool first_ = true;
  unsigned volumes_ = 0;
  unsigned with_problems_ = 0;
};

// Shows on a terminal how far the walk has got.
class progress {
 public:
  progress() : shown_(isatty(STDERR_FILENO) != 0) {}
  ~progress() {
    if (shown_ && drawn_) std::fputs("\r\x1b[K", stderr);
  }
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
// other file systems unless asked).  Only the directory being read is
// open, and what is kept is the names of the subdirectories still to
// visit, so memory grows with the tree's depth and width, not its size.
class tree_walk {
 public:
  tree_walk(const check_options &options, volume_checker &checker, progress &shown)
      : options_(options), checker_(checker), shown_(shown) {}

  // False when PATH itself cannot be walked.
  bool walk(const char *path) {
    char absolute[PATH_MAX];
    struct stat status {};
    if (realpath(path, absolute) == nullptr || stat(absolute, &status) != 0) {
      report(path, errno);
      return false;
    }
    if (!S_ISDIR(status.st_mode)) {
      report(path, ENOTDIR);
      return false;
    }
    device_ = status.st_dev;
    visit(absolute);
    return true;
  }

 private:
  void report(const std::string &path, int error) {
    shown_.clear();
    std::fprintf(stderr, "volinfo: cannot read %s: %s\n", escaped(path).c_str(),
                 std::strerror(error));
  }

  void visit(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      report(dir, errno);
      return;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || (!options_.cross_mounts && status.st_dev != device_)) {
      close(fd);
      return;
    }
    DIR *stream = fdopendir(fd);
    if (stream == nullptr) {
      close(fd);
      return;
    }
    shown_.directory(checker_.volumes());
    std::vector<std::string> subdirs;
    bool marked = false;
    while (const dirent *entry = readdir(stream)) {
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat entry_status {};
        if (fstatat(fd, entry->d_name, &entry_status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(entry_status.st_mode)   ? DT_DIR
               : S_ISLNK(entry_status.st_mode) ? DT_LNK
                                               : DT_REG;
      }
      if (name == vinfo::volume_marker + 1) {
        // A link counts if it leads somewhere, as the loader sees it.
        struct stat target {};
        marked = type != DT_LNK || fstatat(fd, entry->d_name, &target, 0) == 0;
      } else if (type == DT_DIR) {
        subdirs.emplace_back(name);
      }
    }
    closedir(stream);
    if (marked) {
      shown_.clear();
      checker_.check(dir);
    }
    std::sort(subdirs.begin(), subdirs.end());
    const std::string prefix = dir == "/" ? dir : dir + "/";
    for (const std::string &subdir : subdirs) visit(prefix + subdir);
  }

  const check_options &options_;
  volume_checker &checker_;
  progress &shown_;
  dev_t device_ = 0;
};

}  // namespace

int run_check(int argc, char **argv) {
  enum { cross_mounts_option = 256 };
  static const option long_options[] = {{"format", required_argument, nullptr, 'f'},
                                        {"cross-mounts", no_argument, nullptr, cross_mounts_option},
                                        {"help", no_argument, nullptr, 'h'},
                                        {}};
  check_options options;
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, "f:h", long_options, nullptr)) != -1;) {
    switch (opt) {
      case 'f':
        if (!parse_format(optarg, options.json)) return usage_error("--format takes text or json");
        break;
      case cross_mounts_option: options.cross_mounts = true; break;
      case 'h': return print_help(check_help);
      default: return usage_error(nullptr);
    }
  }
  std::vector<const char *> paths(argv + optind, argv + argc);
  if (paths.empty()) paths.push_back(".");

  volume_checker checker(options);
  bool walked = true;
  {
    progress shown;
    tree_walk walker(options, checker, shown);
    for (const char *path : paths) walked = walker.walk(path) && walked;
  }
  checker.finish();
  return walked && checker.all_clean() ? exit_ok : exit_failure;
}

}  // namespace volinfo_tool
