/*
 * Maps each settings key to its record field and kind of value, and judges whether a new value may
 * be written for it. Lookups scan one constant table by keyword or by field, and the row found
 * tells value_refusal which check to apply. Option lists are split by the module's own walker, so
 * words are divided here as the loader divides them. A compile-time check holds the table to the
 * module's keys and their order.
 */
#include "key_table.hpp"

#include <iterator>

#include <interfaces/charset_registry.h>

#include "closest_keyword.hpp"
#include "settings_parser.hpp"

namespace volinfo_tool {
namespace {

using vinfo::info_key;

// An option_list row needs its flags table, because value_refusal looks the words up in it; rows
// of other kinds leave it null.
constexpr key_fact key_facts[] = {
    {"MAC_CHARSET", info_key::mac_charset, "mac_codepage", value_kind::codepage, nullptr},
    {"VOL_CHARSET", info_key::vol_charset, "volume_codepage", value_kind::codepage, nullptr},
    {"ADOUBLE_VER", info_key::adouble_ver, "adouble_version", value_kind::adouble_version, nullptr},
    {"CNIDBACKEND", info_key::cnid_backend, "cnid_backend", value_kind::text, nullptr},
    {"CNIDDBDHOST", info_key::cnid_dbd_host, "cnid_dbd_host", value_kind::text, nullptr},
    {"CNIDDBDPORT", info_key::cnid_dbd_port, "cnid_dbd_port", value_kind::port, nullptr},
    {"CNID_DBPATH", info_key::cnid_dbpath, "cnid_dbpath", value_kind::text, nullptr},
    {"VOLUME_OPTS", info_key::volume_opts, "volume_options", value_kind::option_list,
     vinfo::vol_opt_names},
    {"VOLCASEFOLD", info_key::volcasefold, "casefold", value_kind::option_list,
     vinfo::vol_opt_casefold},
};

// The table must have a row for each key of the module's, in its order.
constexpr bool rows_match_the_module() {
  // The bound is tested before indexing, so a tenth key in the module fails at n = 9 instead of
  // reading past these nine rows. The final comparison catches the opposite case, a row here that
  // the module lacks. Only the numbers are compared, not the keyword spellings.
  std::size_t n = 0;
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row, ++n) {
    if (n >= std::size(key_facts) || key_facts[n].number != row->number) return false;
  }
  return n == std::size(key_facts);
}
static_assert(rows_match_the_module(), "a key of the module lacks its row here");

}  // namespace

std::vector<std::string> option_words(std::string_view list) {
  std::vector<std::string> words;
  std::string text(list);
  const char *tail = vinfo::walk_option_list(
      text.data(), [&words](std::string_view word) { words.emplace_back(word); });
  // The tail points into the local copy, so it is copied out before text goes away. "a  b" gives
  // "a", "" and "b"; "a " gives "a" and "".
  words.emplace_back(tail);
  return words;
}

const key_fact *find_key(std::string_view keyword) {
  for (const key_fact &fact : key_facts) {
    if (keyword == fact.keyword) return &fact;
  }
  return nullptr;
}

const key_fact *find_key_of_field(std::string_view field) {
  for (const key_fact &fact : key_facts) {
    if (field == fact.field) return &fact;
  }
  return nullptr;
}

std::string value_refusal(const key_fact &fact, std::string_view value) {
  for (const char c : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return "the value holds a control character (a line feed, carriage return or other), "
             "which the loader would take for part of the value or the end of the line";
    }
  }
  const std::string key(fact.keyword);
  if (fact.kind == value_kind::option_list) {
    for (const std::string &word : option_words(value)) {
      // Empty words are let through, so an empty option list is accepted, unlike an empty value of
      // another kind. The word after the last space is checked too, although the loader would not
      // look it up.
      if (word.empty() || vinfo::find_keyword(fact.flags, word) != nullptr) continue;
      const keyword_guess guess = closest_keyword(word, keywords_in(fact.flags));
      return "unknown " + key + " keyword " + word +
             (guess.keyword ? std::string(" (did you mean ") + guess.keyword + "?)" : "");
    }
    return {};
  }
  if (value.empty()) return "an empty value; unset removes the key";
  if (value.front() == ' ' || value.back() == ' ') {
    return "the value begins or ends with a space, which the loader would keep";
  }
  // NUL was refused with the control characters above, so the c_str() calls below see the whole
  // value.
  const std::string text(value);
  switch (fact.kind) {
    case value_kind::adouble_version:
      if (vinfo::find_adouble_version(text.c_str()) == nullptr) {
        return "the AppleDouble version must be v1, v2 or osx";
      }
      break;
    case value_kind::port: {
      // As the loader reads it: digits alone, within 1..65535.
      const vinfo::decimal_result number = vinfo::read_decimal(text.c_str());
      // Signs are refused by themselves, whatever read_decimal makes of them: "+80" fails here, as
      // do "80x", "0" and "65536".
      if (!number.digits || number.clamped || *number.end != '\0' || text.front() == '+' ||
          text.front() == '-' || number.value < 1 || number.value > 65535) {
        return "the port must be a decimal number from 1 to 65535";
      }
      break;
    }
    case value_kind::codepage:
      if (add_charset(text.c_str()) == -1) return "the charset registry refuses " + text;
      break;
    default: break;
  }
  return {};
}

}  // namespace volinfo_tool
