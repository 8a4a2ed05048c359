#include "loaded_record.hpp"

#include <cstdlib>
#include <cstring>

#include "stderr_capture.hpp"

namespace vinfo_test {

void release(volinfo &vi) {
  for (char *text : {vi.root_path, vi.cnid_backend, vi.cnid_dbpath, vi.volume_codepage,
                     vi.mac_codepage, vi.cnid_dbd_host}) {
    std::free(text);
  }
  vi = volinfo{};
}

void load(const std::string &path, load_outcome &outcome) {
  release(outcome.vi);
  volinfo garbage;
  std::memset(&garbage, 0xA5, sizeof garbage);
  outcome.vi = garbage;
  stderr_capture capture;
  outcome.result = loadvolinfo(path.c_str(), &outcome.vi);
  outcome.messages = capture.finish();
}

}  // namespace vinfo_test
