// volinfo show PATH: every field of the record loaded for PATH.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include <volinfo/volinfo.h>

#include "commands.hpp"
#include "load_report.hpp"
#include "record_format.hpp"
#include "stderr_relay.hpp"

namespace volinfo_tool {
namespace {

constexpr const char show_help[] =
    "Usage: volinfo show PATH\n"
    "Load the settings of the volume that holds PATH and print every field\n"
    "of the volume information record, one \"name: value\" line each.\n"
    "\n"
    "  -h, --help  show this help and exit\n";

void print_record(const volinfo &vi) {
  std::printf("reserved: %d\n", vi.reserved);
  std::printf("root_path: %s\n", display_text(vi.root_path).c_str());
  std::printf("volume_options: %s\n", display_volume_options(vi.volume_options).c_str());
  std::printf("casefold: %s\n", display_casefold(vi.casefold).c_str());
  std::printf("cnid_backend: %s\n", display_text(vi.cnid_backend).c_str());
  std::printf("cnid_dbpath: %s\n", display_text(vi.cnid_dbpath).c_str());
  std::printf("volume_codepage: %s\n", display_text(vi.volume_codepage).c_str());
  std::printf("volume_charset: %d\n", vi.volume_charset);
  std::printf("mac_codepage: %s\n", display_text(vi.mac_codepage).c_str());
  std::printf("mac_charset: %d\n", vi.mac_charset);
  std::printf("adouble_version: %s\n", display_adouble_version(vi.adouble_version).c_str());
  std::printf("adouble_path: %s\n", display_adouble_path(vi.adouble_path).c_str());
  std::printf("cnid_dbd_host: %s\n", display_text(vi.cnid_dbd_host).c_str());
  std::printf("cnid_dbd_port: %d\n", vi.cnid_dbd_port);
}

}  // namespace

int run_show(int argc, char **argv) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'}, {}};
  optind = 1;
  for (int opt; (opt = getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
    if (opt != 'h') return usage_error(nullptr);
    std::fputs(show_help, stdout);
    return exit_ok;
  }
  if (argc - optind != 1) return usage_error("show needs exactly one PATH");
  const char *path = argv[optind];

  owned_record record;
  int result;
  {
    stderr_relay relay;
    result = loadvolinfo(path, &record.vi);
  }
  if (result != 0) {
    report_load_failure(path, record.vi);
    return exit_failure;
  }
  print_record(record.vi);
  return std::fflush(stdout) == 0 ? exit_ok : exit_failure;
}

}  // namespace volinfo_tool
