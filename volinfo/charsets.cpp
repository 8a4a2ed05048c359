// vol_load_charsets: the record's codepages registered with the charset
// registry.
#include <cstdio>

#include "interfaces/charset_registry.h"
#include "volinfo.h"

namespace {

// The name as the failure message shows it; an absent one as "(null)".
const char *shown_name(const char *codepage) {
  return codepage ? codepage : "(null)";
}

}  // namespace

extern "C" int vol_load_charsets(struct volinfo *vi) noexcept {
  if (vi == nullptr) return -1;
  // The Mac codepage always comes first; when it fails, the volume codepage
  // is not tried and its identifier keeps its value.
  vi->mac_charset = add_charset(vi->mac_codepage);
  if (vi->mac_charset == -1) {
    std::fprintf(stderr, "Setting codepage %s as Mac codepage failed",
                 shown_name(vi->mac_codepage));
    return -1;
  }
  vi->volume_charset = add_charset(vi->volume_codepage);
  if (vi->volume_charset == -1) {
    std::fprintf(stderr, "Setting codepage %s as volume codepage failed",
                 shown_name(vi->volume_codepage));
    return -1;
  }
  return 0;
}
