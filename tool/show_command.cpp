// volinfo show [--json] PATH: every field of the record loaded for PATH.
#include <getopt.h>

#include <cstdio>

#include <volinfo/volinfo.hpp>

#include "commands.hpp"
#include "keyword_tables.hpp"
#include "load_report.hpp"
#include "record_format.hpp"
#include "show_json.hpp"

namespace volinfo_tool {
namespace {

constexpr const char show_help[] =
    "Usage: volinfo show [--json] PATH\n"
    "Load the settings of the volume that holds PATH, register its Mac and\n"
    "volume codepages with the charset registry, and print every field of\n"
    "the volume information record, one \"name: value\" line each.\n"
    "\n"
    "  -j, --json  print one JSON object instead\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 on success; 1 when no volume or settings file is found,\n"
    "the settings cannot be read, or the registry refuses a codepage (the\n"
    "record is printed all the same); 2 on a usage error.\n";

// A null pointer is answered before the lookup, so a missing function and one that
// adouble_path_name gives no name for print differently.
std::string display_path_function(adouble_path_fn function) {
  if (function == nullptr) return "(absent)";
  const char *name = adouble_path_name(function);
  return name ? name : "(unknown function)";
}

// Each helper returns a temporary string that lives until its printf statement ends, which is why
// c_str() can be passed directly.
void print_record(const volinfo &vi, bool volume_registered) {
  std::printf("reserved: %d\n", vi.reserved);
  std::printf("root_path: %s\n", display_text(vi.root_path).c_str());
  std::printf("volume_options: %s\n",
              display_flags(vi.volume_options, vinfo::vol_opt_names).c_str());
  std::printf("casefold: %s\n", display_flags(vi.casefold, vinfo::vol_opt_casefold).c_str());
  std::printf("cnid_backend: %s\n", display_text(vi.cnid_backend).c_str());
  std::printf("cnid_dbpath: %s\n", display_text(vi.cnid_dbpath).c_str());
  std::printf("volume_codepage: %s\n", display_text(vi.volume_codepage).c_str());
  std::printf("volume_charset: %s\n",
              display_charset(vi.volume_charset, volume_registered).c_str());
  std::printf("mac_codepage: %s\n", display_text(vi.mac_codepage).c_str());
  // The Mac codepage is offered first, so its identifier always comes from a real attempt, while
  // the volume's may never have been tried.
  std::printf("mac_charset: %s\n", display_charset(vi.mac_charset, true).c_str());
  std::printf("adouble_version: %s\n", display_adouble_version(vi.adouble_version).c_str());
  std::printf("adouble_path: %s\n", display_path_function(vi.adouble_path).c_str());
  std::printf("cnid_dbd_host: %s\n", display_text(vi.cnid_dbd_host).c_str());
  std::printf("cnid_dbd_port: %d\n", vi.cnid_dbd_port);
}

// The module's messages, each on a line of its own: the module ends none
// with a line feed.
void print_message_line(void *, const char *message) {
  // The message is an argument and not the format, so a percent sign quoted from a file prints as
  // it stands.
  std::fprintf(stderr, "%s\n", escaped_module_message(message).c_str());
}

}  // namespace

int run_show(int argc, char **argv) {
  // With a null flag pointer getopt_long returns the last member, so long and short options share
  // the cases below; the empty entry ends the table.
  static const option options[] = {
      {"json", no_argument, nullptr, 'j'}, {"help", no_argument, nullptr, 'h'}, {}};
  bool json = false;
  // getopt keeps its position in this global, so the scan is restarted just after argv[0].
  optind = 1;
  // The "+" stops the scan at the first operand. For "show PATH --json" argc is 3 and optind stays
  // 1, so two operands remain and the count check below refuses them.
  for (int opt; (opt = getopt_long(argc, argv, "+jh", options, nullptr)) != -1;) {
    switch (opt) {
      case 'j': json = true; break;
      case 'h': std::fputs(show_help, stdout); return exit_ok;
      // No message is passed because getopt_long by default has already printed what was wrong
      // with the option.
      default: return usage_error(nullptr);
    }
  }
  if (argc - optind != 1) return usage_error("show needs exactly one PATH");
  const char *path = argv[optind];

  // The constructor on the next line does the loading, so the log function has to be in place
  // before it and is taken away right after.
  volinfo_set_log(print_message_line, nullptr);
  const vinfo::volume_settings volume(path, vinfo::charsets::register_them);
  volinfo_set_log(nullptr, nullptr);
  if (!volume.loaded()) {
    report_load_failure(path, volume);
    return exit_failure;
  }
  // The volume codepage is offered only once the Mac codepage was accepted.
  const bool volume_registered = volume.mac_charset().has_value();
  if (json) {
    std::puts(json_text(record_json(volume.record(), volume_registered)).c_str());
  } else {
    print_record(volume.record(), volume_registered);
  }
  // Output to a pipe or file is buffered, so a write error such as a full disk may show only at
  // this flush.
  if (std::fflush(stdout) != 0) return exit_failure;
  // A refused codepage changes only the exit status, as the record has been printed by now.
  return volume.charsets_registered() ? exit_ok : exit_failure;
}

}  // namespace volinfo_tool
