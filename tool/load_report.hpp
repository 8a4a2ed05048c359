// A loaded record owned by the tool, and what to tell the user when a load
// fails.
#pragma once

#include <volinfo/volinfo.h>

namespace volinfo_tool {

// A record whose texts are released when it goes out of scope.
struct owned_record {
  volinfo vi{};
  owned_record() = default;
  ~owned_record();
  owned_record(const owned_record &) = delete;
  owned_record &operator=(const owned_record &) = delete;
};

// Writes one line saying why loadvolinfo(PATH) failed, judged from what the
// record holds: the module has no message for a missing volume, and has
// already written its own for a settings file it could not open or read.
void report_load_failure(const char *path, const volinfo &vi);

}  // namespace volinfo_tool
