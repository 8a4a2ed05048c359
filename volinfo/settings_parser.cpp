#include "settings_parser.hpp"

#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vinfo {
namespace {

// Replaces the text in FIELD by a copy of VALUE.  The text it replaces is
// released at once, so a key given many times costs one copy, not many.
int store_text(char *&field, const char *value) noexcept {
  char *copy = strdup(value);
  const int copy_error = errno;
  std::free(field);
  field = copy;
  if (copy == nullptr) {
    std::fprintf(stderr, "strdup: %s", std::strerror(copy_error));
    return -1;
  }
  return 0;
}

// Decimal conversion as strtol does it, clamped to the 32-bit range.
std::int32_t decimal_value(const char *value) noexcept {
  const long number = std::strtol(value, nullptr, 10);
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(number);
}

int select_adouble_version(const char *key, const char *value, volinfo *vi) noexcept {
  if (strcasecmp(value, "v1") == 0) {
    vi->adouble_version = ADOUBLE_V1;
    vi->adouble_path = ad_path;
  } else if (strcasecmp(value, "v2") == 0) {
    vi->adouble_version = ADOUBLE_V2;
    vi->adouble_path = ad_path;
  } else if (strcasecmp(value, "osx") == 0) {
    vi->adouble_version = ADOUBLE_OSX;
    vi->adouble_path = ad_path_osx;
  } else {
    std::fprintf(stderr, "unknown adouble version: %s, %s", key, value);
    return -1;
  }
  return 0;
}

}  // namespace

int parseline(char *line, volinfo *vi) noexcept {
  char *colon = std::strchr(line, ':');
  if (colon == nullptr) return 1;
  *colon = '\0';
  const char *key = line;
  char *value = colon + 1;
  if (*value == '\0') return 0;
  const std::size_t length = std::strlen(value);
  if (value[length - 1] == '\n') value[length - 1] = '\0';

  const key_row *row = find_keyword(info_options, key);
  if (row == nullptr) {
    std::fprintf(stderr, "unknown volume information: %s, %s", key, value);
    return -1;
  }
  switch (row->number) {
    case info_key::mac_charset: return store_text(vi->mac_codepage, value);
    case info_key::vol_charset: return store_text(vi->volume_codepage, value);
    case info_key::adouble_ver: return select_adouble_version(key, value, vi);
    case info_key::cnid_backend: return store_text(vi->cnid_backend, value);
    case info_key::cnid_dbd_host: return store_text(vi->cnid_dbd_host, value);
    case info_key::cnid_dbd_port: vi->cnid_dbd_port = decimal_value(value); return 0;
    case info_key::cnid_dbpath: return store_text(vi->cnid_dbpath, value);
    case info_key::volume_opts: return parse_options(value, &vi->volume_options, vol_opt_names);
    case info_key::volcasefold: return parse_options(value, &vi->casefold, vol_opt_casefold);
  }
  return 0;
}

int parse_options(char *text, std::uint32_t *flags, const flag_row *table) noexcept {
  char *keyword = text;
  for (char *space = std::strchr(keyword, ' '); space != nullptr;
       space = std::strchr(keyword, ' ')) {
    *space = '\0';
    if (const flag_row *row = find_keyword(table, keyword)) *flags |= row->bit;
    keyword = space + 1;
  }
  return 0;
}

}  // namespace vinfo
