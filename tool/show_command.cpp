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
    "Load the settings of the volume that holds PATH, register its Mac and\n"
    "volume codepages with the charset registry, and print every field of\n"
    "the volume information record, one \"name: value\" line each.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 on success; 1 when no volume or settings file is found,\n"
    "the settings cannot be read, or the registry refuses a codepage (the\n"
    "record is printed all the same); 2 on a usage error.\n";

void print_record(const volinfo &vi) {
  // The volume codepage is offered only once the Mac codepage was accepted.
  const bool volume_registered = vi.mac_charset != -1;
  std::printf("reserved: %d\n", vi.reserved);
  std::printf("root_path: %s\n", display_text(vi.root_path).c_str());
  std::printf("volume_options: %s\n", display_volume_options(vi.volume_options).c_str());
  std::printf("casefold: %s\n", display_casefold(vi.casefold).c_str());
  std::printf("cnid_backend: %s\n", display_text(vi.cnid_backend).c_str());
  std::printf("cnid_dbpath: %s\n", display_text(vi.cnid_dbpath).c_str());
  std::printf("volume_codepage: %s\n", display_text(vi.volume_codepage).c_str());
  std::printf("volume_charset: %s\n",
              display_charset(vi.volume_charset, volume_registered).c_str());
  std::printf("mac_codepage: %s\n", display_text(vi.mac_codepage).c_str());
  std::printf("mac_charset: %s\n", display_charset(vi.mac_charset, true).c_str());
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
  int loaded, registered = -1;
  {
    stderr_relay relay;
    loaded = loadvolinfo(path, &record.vi);
    if (loaded == 0) registered = vol_load_charsets(&record.vi);
  }
  if (loaded != 0) {
    report_load_failure(path, record.vi);
    return exit_failure;
  }
  print_record(record.vi);
  if (std::fflush(stdout) != 0) return exit_failure;
  return registered == 0 ? exit_ok : exit_failure;
}

}  // namespace volinfo_tool
