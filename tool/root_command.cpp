// volinfo root PATH: the volume root the loader would use for PATH.
#include <getopt.h>

#include <cstdio>

#include "commands.hpp"
#include "limits.hpp"
#include "load_report.hpp"
#include "volume_root.hpp"

namespace volinfo_tool {
namespace {

constexpr const char root_help[] =
    "Usage: volinfo root PATH\n"
    "Print the root of the volume that holds PATH, as the loader finds it:\n"
    "the nearest directory at or above PATH that holds .AppleDesktop, by\n"
    "its absolute, link-free name ending in \"/\".\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when a root was found, 1 when none was, 2 on a usage\n"
    "error.\n";

}  // namespace

int run_root(int argc, char **argv) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'}, {}};
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
    if (opt != 'h') return usage_error(nullptr);
    std::fputs(root_help, stdout);
    return exit_ok;
  }
  if (argc - optind != 1) return usage_error("root needs exactly one PATH");
  const char *path = argv[optind];

  char root[vinfo::path_buffer_size];
  if (vinfo::volume_root_of(path, root, sizeof root) == nullptr) {
    report_no_volume(path);
    return exit_failure;
  }
  std::puts(root);
  return std::fflush(stdout) == 0 ? exit_ok : exit_failure;
}

}  // namespace volinfo_tool
