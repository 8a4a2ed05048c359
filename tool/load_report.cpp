#include "load_report.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record_format.hpp"

namespace volinfo_tool {

owned_record::~owned_record() {
  for (char *text : {vi.root_path, vi.cnid_backend, vi.cnid_dbpath, vi.volume_codepage,
                     vi.mac_codepage, vi.cnid_dbd_host}) {
    std::free(text);
  }
}

void report_load_failure(const char *path, const volinfo &vi) {
  const std::string shown = display_text(path);
  if (vi.root_path != nullptr) {
    std::fprintf(stderr, "volinfo: cannot read the settings of the volume at %s\n",
                 display_text(vi.root_path).c_str());
    return;
  }
  struct stat status {};
  if (stat(path, &status) != 0) {
    std::fprintf(stderr, "volinfo: cannot access %s: %s\n", shown.c_str(), std::strerror(errno));
  } else if (!S_ISDIR(status.st_mode) && std::strchr(path, '/') == nullptr) {
    // The loader takes a file's directory from the text before its last
    // "/", so a bare file name has none.
    std::fprintf(stderr, "volinfo: no volume found for %s: name its directory too, as in ./%s\n",
                 shown.c_str(), shown.c_str());
  } else {
    std::fprintf(stderr,
                 "volinfo: no volume found for %s: no directory from there up to / holds "
                 ".AppleDesktop\n",
                 shown.c_str());
  }
}

}  // namespace volinfo_tool
