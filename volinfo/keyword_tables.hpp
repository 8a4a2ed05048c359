// The settings file's keywords: one row per key with every rule of its
// value, and the keyword tables of the two option lists.  The loader, the
// lint and the editor all read these rows.  Each table ends with a row
// whose keyword is absent; a lookup runs from the first row and the first
// equal row wins.
#pragma once

#include <cstddef>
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

struct flag_row {
  std::uint32_t bit;
  const char *keyword;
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

// Two keywords of one option list that the loader turns on together
// although they contradict each other.  A table ends with a row whose
// reason is absent.
struct keyword_conflict {
  std::uint32_t first;
  std::uint32_t second;
  const char *reason;  // why the two cannot hold at once
};

inline constexpr keyword_conflict casefold_conflicts[] = {
    {VOL_CASEFOLD_MTOULOWER, VOL_CASEFOLD_MTOUUPPER,
     "names cannot be folded to lower and to upper case at once"},
    {VOL_CASEFOLD_UTOMUPPER, VOL_CASEFOLD_UTOMLOWER,
     "names cannot be folded to lower and to upper case at once"},
    {0, 0, nullptr},
};

// What a value must be for the loader to read it as meant; the lint
// checks, and set refuses, by the kind.
enum class value_kind {
  text,             // stored as it stands: no space at either end, not empty
  codepage,         // a text that the charset registry must take
  adouble_version,  // v1, v2 or osx in any letter case
  port,             // a decimal TCP port, 1..65535
  option_list,      // keywords, each ended by one space
};

// Everything known of one key: its keyword, the record field its value
// goes to, the kind of value it takes, and for an option list its
// keywords and the pairs of them that contradict each other.
struct key_row {
  const char *keyword;
  info_key number;
  const char *field;
  value_kind kind;
  const flag_row *keywords;           // an option list's, else nullptr
  std::uint32_t volinfo::*flag_word;  // where an option list's bits go
  const keyword_conflict *conflicts;  // nullptr: none
};

inline constexpr key_row info_options[] = {
    {"MAC_CHARSET", info_key::mac_charset, "mac_codepage", value_kind::codepage, nullptr, nullptr,
     nullptr},
    {"VOL_CHARSET", info_key::vol_charset, "volume_codepage", value_kind::codepage, nullptr,
     nullptr, nullptr},
    {"ADOUBLE_VER", info_key::adouble_ver, "adouble_version", value_kind::adouble_version, nullptr,
     nullptr, nullptr},
    {"CNIDBACKEND", info_key::cnid_backend, "cnid_backend", value_kind::text, nullptr, nullptr,
     nullptr},
    {"CNIDDBDHOST", info_key::cnid_dbd_host, "cnid_dbd_host", value_kind::text, nullptr, nullptr,
     nullptr},
    {"CNIDDBDPORT", info_key::cnid_dbd_port, "cnid_dbd_port", value_kind::port, nullptr, nullptr,
     nullptr},
    {"CNID_DBPATH", info_key::cnid_dbpath, "cnid_dbpath", value_kind::text, nullptr, nullptr,
     nullptr},
    {"VOLUME_OPTS", info_key::volume_opts, "volume_options", value_kind::option_list, vol_opt_names,
     &volinfo::volume_options, nullptr},
    {"VOLCASEFOLD", info_key::volcasefold, "casefold", value_kind::option_list, vol_opt_casefold,
     &volinfo::casefold, casefold_conflicts},
    {nullptr, info_key{}, nullptr, value_kind{}, nullptr, nullptr, nullptr},
};

// The number of keys; the rows are in the order of their numbers.
inline constexpr std::size_t key_count = sizeof info_options / sizeof info_options[0] - 1;
static_assert(static_cast<std::size_t>(info_options[key_count - 1].number) == key_count - 1);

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
