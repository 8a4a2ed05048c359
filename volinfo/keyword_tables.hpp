// The settings file's keywords: the keys and the two flag-word tables.
// Each table ends with a row whose keyword is absent; a lookup runs from the
// first row and the first equal row wins.
#pragma once

#include <cstdint>
#include <string_view>

#include "volinfo.h"

namespace vinfo {

// What a key's value becomes; the numbers are the key numbers of the file
// format.
enum class info_key : int {
  mac_charset = 0,
  vol_charset = 1,
  adouble_ver = 2,
  cnid_backend = 3,
  cnid_dbd_host = 4,
  cnid_dbd_port = 5,
  cnid_dbpath = 6,
  volume_opts = 7,
  volcasefold = 8,
};

struct key_row {
  const char *keyword;
  info_key number;
};

struct flag_row {
  std::uint32_t bit;
  const char *keyword;
};

inline constexpr key_row info_options[] = {
    {"MAC_CHARSET", info_key::mac_charset},   {"VOL_CHARSET", info_key::vol_charset},
    {"ADOUBLE_VER", info_key::adouble_ver},   {"CNIDBACKEND", info_key::cnid_backend},
    {"CNIDDBDHOST", info_key::cnid_dbd_host}, {"CNIDDBDPORT", info_key::cnid_dbd_port},
    {"CNID_DBPATH", info_key::cnid_dbpath},   {"VOLUME_OPTS", info_key::volume_opts},
    {"VOLCASEFOLD", info_key::volcasefold},   {nullptr, info_key{}},
};

inline constexpr flag_row vol_opt_names[] = {
    {VOL_OPT_PRODOS, "PRODOS"},
    {VOL_OPT_CRLF, "CRLF"},
    {VOL_OPT_NOADOUBLE, "NOADOUBLE"},
    {VOL_OPT_READONLY, "READONLY"},
    {VOL_OPT_MSWINDOWS, "MSWINDOWS"},
    {VOL_OPT_NOHEX, "NOHEX"},
    {VOL_OPT_USEDOTS, "USEDOTS"},
    {VOL_OPT_LIMITSIZE, "LIMITSIZE"},
    {VOL_OPT_MAPASCII, "MAPASCII"},
    {VOL_OPT_DROPBOX, "DROPBOX"},
    {VOL_OPT_NOFILEID, "NOFILEID"},
    {VOL_OPT_NOSTAT, "NOSTAT"},
    {VOL_OPT_UNIXPRIV, "UNIXPRIV"},
    {VOL_OPT_NODEV, "NODEV"},
    {0, nullptr},
};

// Files written so far mean 0x1 by "MTOULOWER"; 0x2 gets a keyword of its
// own so that it can be set at all.
inline constexpr flag_row vol_opt_casefold[] = {
    {VOL_CASEFOLD_MTOULOWER, "MTOULOWER"},
    {VOL_CASEFOLD_MTOUUPPER, "MTOUUPPER"},
    {VOL_CASEFOLD_UTOMUPPER, "UTOMUPPER"},
    {VOL_CASEFOLD_UTOMLOWER, "UTOMLOWER"},
    {0, nullptr},
};

// The first row of TABLE whose keyword equals KEYWORD, or nullptr.  Rows
// whose first byte differs are passed over without measuring their keyword.
template <typename Row>
const Row *find_keyword(const Row *table, std::string_view keyword) noexcept {
  if (keyword.empty()) return nullptr;
  for (const Row *row = table; row->keyword != nullptr; ++row) {
    if (row->keyword[0] == keyword[0] && keyword == row->keyword) return row;
  }
  return nullptr;
}

}  // namespace vinfo
