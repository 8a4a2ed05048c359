// What must hold for a record after any input: every text absent or a
// string, the flag words holding only bits that have keywords, and the
// AppleDouble version and its path function set together or not at all.
// A broken invariant aborts, so the fuzzer reports the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyword_tables.hpp"
#include "volinfo.h"

namespace vinfo_fuzz {

inline void require(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline std::uint32_t keyword_bits(const vinfo::flag_row *table) {
  std::uint32_t bits = 0;
  for (const vinfo::flag_row *row = table; row->keyword != nullptr; ++row) bits |= row->bit;
  return bits;
}

inline void check_record(const volinfo &vi) {
  for (const char *text : {vi.root_path, vi.cnid_backend, vi.cnid_dbpath, vi.volume_codepage,
                           vi.mac_codepage, vi.cnid_dbd_host}) {
    // Under AddressSanitizer, reading a text that is not a whole string
    // of its own allocation is reported here.
    if (text != nullptr) require(std::strlen(text) < 1u << 30, "a text is a string");
  }
  require((vi.volume_options & ~keyword_bits(vinfo::vol_opt_names)) == 0,
          "volume_options holds only keyword bits");
  require((vi.casefold & ~keyword_bits(vinfo::vol_opt_casefold)) == 0,
          "casefold holds only keyword bits");
  const bool versioned = vi.adouble_version != 0;
  require(versioned == (vi.adouble_path != nullptr), "version and path function go together");
  if (versioned) {
    require(vi.adouble_version == ADOUBLE_V1 || vi.adouble_version == ADOUBLE_V2 ||
                vi.adouble_version == ADOUBLE_OSX,
            "a known AppleDouble version");
    require(vi.adouble_path == (vi.adouble_version == ADOUBLE_OSX ? ad_path_osx : ad_path),
            "the version's own path function");
  }
  require(vi.reserved == 0, "reserved is cleared");
}

inline bool same_text(const char *a, const char *b) {
  return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// Whether two records hold the same settings (root_path and charsets aside).
inline bool same_settings(const volinfo &a, const volinfo &b) {
  return same_text(a.mac_codepage, b.mac_codepage) &&
         same_text(a.volume_codepage, b.volume_codepage) &&
         same_text(a.cnid_backend, b.cnid_backend) && same_text(a.cnid_dbpath, b.cnid_dbpath) &&
         same_text(a.cnid_dbd_host, b.cnid_dbd_host) && a.volume_options == b.volume_options &&
         a.casefold == b.casefold && a.adouble_version == b.adouble_version &&
         a.adouble_path == b.adouble_path && a.cnid_dbd_port == b.cnid_dbd_port;
}

}  // namespace vinfo_fuzz
