/*
 * Turns the values of a record into text for people, without changing the record. Both flag
 * displays run one template, display_flags, over a keyword table of their own, and it shares
 * hex_word with the version display. Texts go through escaped, directly or by way of display_text,
 * which also tells an absent text from an empty one.
 */
#include "record_format.hpp"

#include <cstdio>
#include <utility>

#include <interfaces/charset_registry.h>

namespace volinfo_tool {
namespace {

// The keywords of the flag words as the settings file spells them, in the
// order the file format lists them.
constexpr std::pair<std::uint32_t, const char *> volume_option_keywords[] = {
    {VOL_OPT_PRODOS, "PRODOS"},       {VOL_OPT_CRLF, "CRLF"},
    {VOL_OPT_NOADOUBLE, "NOADOUBLE"}, {VOL_OPT_READONLY, "READONLY"},
    {VOL_OPT_MSWINDOWS, "MSWINDOWS"}, {VOL_OPT_NOHEX, "NOHEX"},
    {VOL_OPT_USEDOTS, "USEDOTS"},     {VOL_OPT_LIMITSIZE, "LIMITSIZE"},
    {VOL_OPT_MAPASCII, "MAPASCII"},   {VOL_OPT_DROPBOX, "DROPBOX"},
    {VOL_OPT_NOFILEID, "NOFILEID"},   {VOL_OPT_NOSTAT, "NOSTAT"},
    {VOL_OPT_UNIXPRIV, "UNIXPRIV"},   {VOL_OPT_NODEV, "NODEV"},
};

constexpr std::pair<std::uint32_t, const char *> casefold_keywords[] = {
    {VOL_CASEFOLD_MTOULOWER, "MTOULOWER"},
    {VOL_CASEFOLD_MTOUUPPER, "MTOUUPPER"},
    {VOL_CASEFOLD_UTOMUPPER, "UTOMUPPER"},
    {VOL_CASEFOLD_UTOMLOWER, "UTOMLOWER"},
};

std::string hex_word(std::uint32_t word) {
  // The sizeof counts the closing NUL: ten characters and one more, just enough for eight hex
  // digits.
  char text[sizeof "0x00000000"];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(word));
  return text;
}

// Strikes each named bit from a copy of the word and appends what is left. If 0x1 has the keyword
// K and 0x4 has none, the word 0x5 gives "0x00000005 K 0x00000004".
template <std::size_t N>
std::string display_flags(std::uint32_t word,
                          const std::pair<std::uint32_t, const char *> (&keywords)[N]) {
  std::string shown = hex_word(word);
  if (word == 0) return shown + " (none)";
  std::uint32_t unnamed = word;
  for (const auto &[bit, keyword] : keywords) {
    if ((word & bit) == 0) continue;
    shown += ' ';
    shown += keyword;
    unnamed &= ~bit;
  }
  if (unnamed != 0) shown += ' ' + hex_word(unnamed);
  return shown;
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xc3 would be negative and pass the test for control
    // characters; the cast lets UTF-8 through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      // A backslash is doubled so that a real newline, shown as \n, differs from a backslash and
      // an n in the text.
      case '\\': shown += "\\\\"; break;
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[sizeof "\\xff"];
          std::snprintf(escape, sizeof escape, "\\x%02x", byte);
          shown += escape;
        } else {
          shown += c;
        }
    }
  }
  return shown;
}

std::string display_text(const char *text) {
  if (text == nullptr) return "(absent)";
  if (*text == '\0') return "(empty)";
  return escaped(text);
}

std::string display_volume_options(std::uint32_t options) {
  return display_flags(options, volume_option_keywords);
}

std::string display_casefold(std::uint32_t casefold) {
  return display_flags(casefold, casefold_keywords);
}

std::string display_adouble_version(std::int32_t version) {
  switch (version) {
    case 0: return "0 (none)";
    case ADOUBLE_V1: return hex_word(ADOUBLE_V1) + " v1";
    case ADOUBLE_V2: return hex_word(ADOUBLE_V2) + " v2";
    case ADOUBLE_OSX: return hex_word(ADOUBLE_OSX) + " osx";
    // The cast shows a negative version by its bits: -1 reads 0xffffffff.
    default: return hex_word(static_cast<std::uint32_t>(version)) + " (unknown)";
  }
}

std::string display_charset(std::int32_t id, bool registered) {
  // Tested before -1, which means a refusal only for a name that was offered.
  if (!registered) return std::to_string(id) + " (not registered)";
  if (id == -1) return "-1 (refused by the charset registry)";
  const char *name = charset_name(id);
  return std::to_string(id) + ' ' + (name ? display_text(name) : "(unknown to the registry)");
}

std::string display_adouble_path(adouble_path_fn function) {
  if (function == nullptr) return "(absent)";
  if (function == ad_path) return "ad_path";
  if (function == ad_path_osx) return "ad_path_osx";
  return "(unknown function)";
}

}  // namespace volinfo_tool
