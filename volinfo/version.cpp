// volinfo_version: the version this library was built as.
#include "volinfo.h"

extern "C" const char *volinfo_version(void) noexcept {
  return VOLINFO_VERSION_STRING;
}
