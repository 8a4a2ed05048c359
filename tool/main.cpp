// volinfo: inspect the settings of a file-server volume.
#include <cstdio>
#include <cstring>

#include "commands.hpp"

namespace volinfo_tool {
namespace {

constexpr command commands[] = {
    {"show", "[--json] PATH", "load the volume's settings and print every field", run_show},
    {"root", "PATH", "print the root of the volume that holds PATH", run_root},
    {"lint", "[--format=F] PATH", "explain what in the settings file does not take effect",
     run_lint},
};

void print_help() {
  std::puts(
      "Usage: volinfo COMMAND [ARGUMENT]...\n"
      "Inspect the settings of the file-server volume that holds PATH: the\n"
      "nearest directory at or above PATH that holds .AppleDesktop, whose\n"
      "settings file is .AppleDesktop/.volinfo.\n"
      "\n"
      "Commands:");
  for (const command &c : commands) {
    std::printf("  %s %-18s %s\n", c.name, c.synopsis, c.summary);
  }
  std::puts(
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit (also after a command)\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "Run 'volinfo COMMAND --help' for what each command prints and its exit\n"
      "status: 0 for success, 1 for a failure (lint: findings), 2 for a usage\n"
      "error.");
}

}  // namespace

int usage_error(const char *message) {
  if (message != nullptr) std::fprintf(stderr, "volinfo: %s\n", message);
  std::fputs("Try 'volinfo --help' for more information.\n", stderr);
  return exit_usage;
}

}  // namespace volinfo_tool

int main(int argc, char **argv) {
  using namespace volinfo_tool;
  if (argc < 2) return usage_error("missing command");
  const char *name = argv[1];
  if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
    print_help();
    return exit_ok;
  }
  if (std::strcmp(name, "-V") == 0 || std::strcmp(name, "--version") == 0) {
    std::printf("volinfo %s\n", VOLINFO_VERSION);
    return exit_ok;
  }
  for (const command &c : commands) {
    if (std::strcmp(name, c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "volinfo: unknown command '%s'\n", name);
  return usage_error(nullptr);
}
