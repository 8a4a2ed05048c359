// The settings file's keywords: the keys and the two flag-word tables.
// Each table ends with a row whose keyword is absent; a lookup runs from the
// first row and the first equal row wins.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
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

// A keyword's length and two words of its bytes: the first and the last
// eight (four for keywords shorter than eight bytes, all of them below
// four), which overlap in the middle.  Up to 16 bytes, two keywords are
// equal exactly when their shapes are, so a lookup compares a few integers
// per row instead of calling memcmp; longer keywords (none in the tables)
// are compared byte for byte.
struct keyword_shape {
  std::size_t length = 0;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;

  bool operator==(const keyword_shape &other) const noexcept {
    return length == other.length && head == other.head && tail == other.tail;
  }
};

inline constexpr std::size_t shape_word_width(std::size_t length) {
  return length >= 8 ? 8 : length >= 4 ? 4 : length;
}

// WIDTH bytes at TEXT as the machine reads them into an integer of that
// width: the table's shapes are made at compile time this way and must
// match those made at run time by copying the bytes.
constexpr std::uint64_t shape_word(const char *text, std::size_t width) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word |= byte << (8 * (width - 1 - i));
#else
    word |= byte << (8 * i);
#endif
  }
  return word;
}

constexpr keyword_shape constant_shape(const char *text) {
  keyword_shape shape;
  shape.length = text ? std::char_traits<char>::length(text) : 0;
  if (shape.length > 16) return shape;
  const std::size_t width = shape_word_width(shape.length);
  shape.head = shape_word(text, width);
  shape.tail = shape_word(text + shape.length - width, width);
  return shape;
}

// The same shape for a keyword met at run time.
inline keyword_shape shape_of(std::string_view text) noexcept {
  keyword_shape shape;
  shape.length = text.size();
  if (shape.length > 16) return shape;
  if (shape.length >= 8) {
    std::memcpy(&shape.head, text.data(), 8);
    std::memcpy(&shape.tail, text.data() + shape.length - 8, 8);
  } else if (shape.length >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, text.data(), 4);
    std::memcpy(&tail, text.data() + shape.length - 4, 4);
    shape.head = head;
    shape.tail = tail;
  } else {
    shape.head = shape.tail = shape_word(text.data(), shape.length);
  }
  return shape;
}

struct key_row {
  constexpr key_row(const char *keyword_, info_key number_)
      : keyword(keyword_), number(number_), shape(constant_shape(keyword_)) {}
  const char *keyword;
  info_key number;
  keyword_shape shape;
};

struct flag_row {
  constexpr flag_row(std::uint32_t bit_, const char *keyword_)
      : bit(bit_), keyword(keyword_), shape(constant_shape(keyword_)) {}
  std::uint32_t bit;
  const char *keyword;
  keyword_shape shape;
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

// The first row of TABLE whose keyword equals KEYWORD, or nullptr.
template <typename Row>
const Row *find_keyword(const Row *table, std::string_view keyword) noexcept {
  const keyword_shape wanted = shape_of(keyword);
  for (const Row *row = table; row->keyword != nullptr; ++row) {
    if (row->shape == wanted &&
        (wanted.length <= 16 || std::memcmp(row->keyword, keyword.data(), wanted.length) == 0)) {
      return row;
    }
  }
  return nullptr;
}

}  // namespace vinfo
