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
  port,             // a decimal number within the row's range
  option_list,      // keywords, each ended by one space
};

// How the lines of one key add up, as the loader stores them.
enum class repeated_lines {
  last_wins,  // each replaces the value before it
  add_up,     // each turns on its keywords beside those before it
};

// The range a number must lie in to mean what it says.
struct number_range {
  std::int32_t least;
  std::int32_t most;
  const char *unit;  // what such a number is, in the plural
};

inline constexpr number_range tcp_ports{1, 65535, "TCP ports"};

// A codepage key's part when the volume's codepages are registered, in
// the order of the rows: the first refused stops the rest.
struct codepage_role {
  const char *name;                // as messages say it: "the Mac codepage"
  std::int32_t volinfo::*charset;  // where the registry's identifier goes
  const char *example;             // a name the registry takes
};

inline constexpr codepage_role mac_codepage{"Mac", &volinfo::mac_charset, "MAC_ROMAN"};
inline constexpr codepage_role volume_codepage{"volume", &volinfo::volume_charset, "UTF8"};

// Everything known of one key: its keyword, the name of its field in the
// record's JSON, the kind of value it takes, how its lines add up, and
// where its value goes with what that kind needs to know of it.  The
// loader stores, the lint checks, the editor fixes and set refuses by
// these alone.
struct key_row {
  const char *keyword;
  info_key number;
  const char *field;
  value_kind kind;
  repeated_lines repeats = repeated_lines::last_wins;
  char *volinfo::*text = nullptr;                 // a text's or a codepage's
  std::int32_t volinfo::*whole_number = nullptr;  // a port's
  const number_range *range = nullptr;            // a port's
  const codepage_role *codepage = nullptr;        // a codepage's
  const flag_row *keywords = nullptr;             // an option list's
  std::uint32_t volinfo::*flag_word = nullptr;    // where an option list's bits go
  const keyword_conflict *conflicts = nullptr;    // an option list's, if any
};

constexpr key_row text_key(const char *keyword, info_key number, const char *field,
                           char *volinfo::*text) {
  key_row row{keyword, number, field, value_kind::text};
  row.text = text;
  return row;
}

constexpr key_row codepage_key(const char *keyword, info_key number, const char *field,
                               char *volinfo::*text, const codepage_role &role) {
  key_row row{keyword, number, field, value_kind::codepage};
  row.text = text;
  row.codepage = &role;
  return row;
}

constexpr key_row port_key(const char *keyword, info_key number, const char *field,
                           std::int32_t volinfo::*port) {
  key_row row{keyword, number, field, value_kind::port};
  row.whole_number = port;
  row.range = &tcp_ports;
  return row;
}

// The version's number and the function that names its files go to the
// record's adouble_version and adouble_path.
constexpr key_row adouble_key(const char *keyword, info_key number, const char *field) {
  return {keyword, number, field, value_kind::adouble_version};
}

constexpr key_row option_key(const char *keyword, info_key number, const char *field,
                             const flag_row *keywords, std::uint32_t volinfo::*flag_word,
                             const keyword_conflict *conflicts) {
  key_row row{keyword, number, field, value_kind::option_list, repeated_lines::add_up};
  row.keywords = keywords;
  row.flag_word = flag_word;
  row.conflicts = conflicts;
  return row;
}

// In the order of their numbers, and the codepages' in the order they are
// registered.
inline constexpr key_row info_options[] = {
    codepage_key("MAC_CHARSET", info_key::mac_charset, "mac_codepage", &volinfo::mac_codepage,
                 mac_codepage),
    codepage_key("VOL_CHARSET", info_key::vol_charset, "volume_codepage", &volinfo::volume_codepage,
                 volume_codepage),
    adouble_key("ADOUBLE_VER", info_key::adouble_ver, "adouble_version"),
    text_key("CNIDBACKEND", info_key::cnid_backend, "cnid_backend", &volinfo::cnid_backend),
    text_key("CNIDDBDHOST", info_key::cnid_dbd_host, "cnid_dbd_host", &volinfo::cnid_dbd_host),
    port_key("CNIDDBDPORT", info_key::cnid_dbd_port, "cnid_dbd_port", &volinfo::cnid_dbd_port),
    text_key("CNID_DBPATH", info_key::cnid_dbpath, "cnid_dbpath", &volinfo::cnid_dbpath),
    option_key("VOLUME_OPTS", info_key::volume_opts, "volume_options", vol_opt_names,
               &volinfo::volume_options, nullptr),
    option_key("VOLCASEFOLD", info_key::volcasefold, "casefold", vol_opt_casefold,
               &volinfo::casefold, casefold_conflicts),
    {nullptr, info_key{}, nullptr, value_kind{}},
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
