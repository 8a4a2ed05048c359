// The load as it was before its resolution went through descriptors alone,
// kept to time the library against: the same reading and parsing, and the
// old way to the settings file.
#pragma once

#include <volinfo/volinfo.h>

namespace vinfo_bench {

// Loads the volume that holds the directory START_DIR into *VI as
// loadvolinfo did: the start opened (O_PATH) and named through
// /proc/self/fd, one status query per candidate marker by its absolute
// name, the settings file opened by climbing with ".." from the start,
// then read and parsed as the library reads and parses it, unlocked, and
// closed: 19 system calls at depth 8.  0, or -1.
int reference_load(const char *start_dir, volinfo *vi);

}  // namespace vinfo_bench
