// volinfo lint [--format=text|json] PATH: the traps in a volume's settings.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "limits.hpp"
#include "load_report.hpp"
#include "record_format.hpp"
#include "settings_file.hpp"
#include "settings_lint.hpp"
#include "show_json.hpp"
#include "volume_root.hpp"

namespace volinfo_tool {
namespace {

constexpr const char lint_help[] =
    "Usage: volinfo lint [--format=text|json] PATH\n"
    "Check the settings file of the volume that holds PATH (or PATH itself,\n"
    "when it is a file named .volinfo) for what the loader passes over in\n"
    "silence: unknown keys and keywords, option lists whose last keyword\n"
    "lacks its space, carriage returns, long lines, repeated keys, odd port\n"
    "numbers, codepages the charset registry refuses, and more.  Each\n"
    "finding is one line FILE:LINE: warning: MESSAGE [CODE], followed by a\n"
    "FILE:LINE: note: line with a hint of the fix.\n"
    "\n"
    "  -f, --format=FORMAT  text (the default) or json, an array of findings\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Exit status: 0 when the file is clean, 1 when there are findings, 2 on a\n"
    "usage error or when no volume or settings file is found.\n";

// The settings file for PATH, or an empty text after a message.
std::string settings_file_for(const char *path) {
  struct stat status {};
  const char *base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  if (std::strcmp(base, vinfo::settings_name) == 0 && stat(path, &status) == 0 &&
      S_ISREG(status.st_mode)) {
    return path;
  }
  char name[vinfo::path_buffer_size];
  if (vinfo::volume_root_of(path, name, sizeof name) == nullptr) {
    report_no_volume(path);
    return {};
  }
  if (!vinfo::append_settings_file_name(name, sizeof name)) {
    std::fprintf(stderr, "volinfo: the settings file's name is too long below %s\n", name);
    return {};
  }
  return name;
}

void print_text(const std::string &file, const lint_report &report) {
  const std::string shown = escaped(file);
  for (const finding &f : report.findings) {
    const std::string where = f.line == 0 ? shown : shown + ":" + std::to_string(f.line);
    std::printf("%s: warning: %s [%s]\n", where.c_str(), f.message.c_str(), f.code.c_str());
    std::printf("%s: note: %s\n", where.c_str(), f.hint.c_str());
  }
}

void print_json(const std::string &file, const lint_report &report) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const finding &f : report.findings) {
    nlohmann::ordered_json entry;
    entry["file"] = file;
    entry["line"] = f.line == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.line);
    entry["severity"] = "warning";
    entry["code"] = f.code;
    entry["message"] = f.message;
    entry["hint"] = f.hint;
    findings.push_back(std::move(entry));
  }
  std::puts(json_text(findings).c_str());
}

}  // namespace

int run_lint(int argc, char **argv) {
  static const option options[] = {
      {"format", required_argument, nullptr, 'f'}, {"help", no_argument, nullptr, 'h'}, {}};
  bool json = false;
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, "+f:h", options, nullptr)) != -1;) {
    switch (opt) {
      case 'f':
        if (std::string_view(optarg) == "json") {
          json = true;
        } else if (std::string_view(optarg) != "text") {
          return usage_error("--format takes text or json");
        }
        break;
      case 'h': std::fputs(lint_help, stdout); return exit_ok;
      default: return usage_error(nullptr);
    }
  }
  if (argc - optind != 1) return usage_error("lint needs exactly one PATH");

  const std::string file = settings_file_for(argv[optind]);
  if (file.empty()) return exit_usage;
  lint_report report;
  if (!lint_settings_file(file.c_str(), report)) {
    std::fprintf(stderr, "volinfo: cannot read %s: %s\n", escaped(file).c_str(),
                 errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return exit_usage;
  }
  if (json) {
    print_json(file, report);
  } else {
    print_text(file, report);
  }
  if (std::fflush(stdout) != 0) return exit_usage;
  return report.findings.empty() ? exit_ok : exit_failure;
}

}  // namespace volinfo_tool
