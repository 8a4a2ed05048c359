/*
 * Frees the texts of an earlier load before overwriting the record, so one outcome can serve
 * several loads.
 */
#include "loaded_record.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "stderr_capture.hpp"
#include "volinfo.hpp"

namespace vinfo_test {

void load(const std::string &path, load_outcome &outcome) {
  vinfo::free_texts(outcome.vi);
  volinfo garbage;
  std::memset(&garbage, 0xA5, sizeof garbage);
  outcome.vi = garbage;
  stderr_capture capture;
  errno = 0;
  outcome.result = loadvolinfo(path.c_str(), &outcome.vi);
  // Saved before finish(), whose own calls may change errno.
  outcome.error = errno;
  outcome.messages = capture.finish();
}

}  // namespace vinfo_test
