// vol_load_charsets: the record's codepages registered with the charset
// registry.
#include <cerrno>

#include "interfaces/charset_registry.h"
#include "messages.hpp"
#include "volinfo.h"

namespace {

// "Setting codepage NAME as ROLE codepage failed"; an absent name shows as
// the line that was missing, "(no KEY line)", in the words of the file
// rather than of C.
void report_failure(const char *codepage, const char *role, const char *key) noexcept {
  vinfo::log_message({vinfo::fixed("Setting codepage "),
                      codepage ? vinfo::outside(codepage) : vinfo::fixed("(no "),
                      vinfo::fixed(codepage ? "" : key), vinfo::fixed(codepage ? "" : " line)"),
                      vinfo::fixed(" as "), vinfo::fixed(role), vinfo::fixed(" codepage failed")});
}

}  // namespace

extern "C" int vol_load_charsets(struct volinfo *vi) noexcept {
  if (vi == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The Mac codepage always comes first; when it fails, the volume codepage
  // is not tried and its identifier keeps its value.
  vi->mac_charset = add_charset(vi->mac_codepage);
  if (vi->mac_charset == -1) {
    report_failure(vi->mac_codepage, "Mac", "MAC_CHARSET");
    errno = EINVAL;
    return -1;
  }
  vi->volume_charset = add_charset(vi->volume_codepage);
  if (vi->volume_charset == -1) {
    report_failure(vi->volume_codepage, "volume", "VOL_CHARSET");
    errno = EINVAL;
    return -1;
  }
  return 0;
}
