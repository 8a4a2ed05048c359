// vol_load_charsets: the record's codepages registered with the charset
// registry.
#include <cerrno>

#include "interfaces/charset_registry.h"
#include "keyword_tables.hpp"
#include "messages.hpp"
#include "volinfo.h"

namespace {

// "Setting codepage NAME as ROLE codepage failed"; an absent name shows as
// the line that was missing, "(no KEY line)", in the words of the file
// rather than of C.
void report_failure(const char *codepage, const vinfo::key_row &row) noexcept {
  vinfo::log_message({vinfo::fixed("Setting codepage "),
                      codepage ? vinfo::outside(codepage) : vinfo::fixed("(no "),
                      vinfo::fixed(codepage ? "" : row.keyword),
                      vinfo::fixed(codepage ? "" : " line)"), vinfo::fixed(" as "),
                      vinfo::fixed(row.codepage->name), vinfo::fixed(" codepage failed")});
}

}  // namespace

extern "C" int vol_load_charsets(struct volinfo *vi) noexcept {
  if (vi == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The Mac codepage's row comes first; when it fails, the volume codepage
  // is not tried and its identifier keeps its value.
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    if (row->codepage == nullptr) continue;
    const char *codepage = vi->*row->text;
    vi->*row->codepage->charset = add_charset(codepage);
    if (vi->*row->codepage->charset == -1) {
      report_failure(codepage, *row);
      errno = EINVAL;
      return -1;
    }
  }
  return 0;
}
