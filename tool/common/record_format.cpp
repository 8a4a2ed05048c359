/*
 * Turns single values of a record into text for people, with a bracketed remark where a value is
 * absent, empty, zero or unknown. The name lookups return nullptr for what they don't know, and
 * the display functions built on them put words in its place. Flag tables are walked up to a row
 * with a null keyword, so a table without one would be read past its end.
 */
#include "common/record_format.hpp"

#include <cstdio>

#include <interfaces/charset_registry.h>

#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {
namespace {

std::string hex_word(std::uint32_t word) {
  // The size counts the literal's final NUL: 11 bytes, just enough for "0x" and eight digits.
  char text[sizeof "0x00000000"];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(word));
  return text;
}

}  // namespace

std::string display_text(const char *text) {
  if (text == nullptr) return "(absent)";
  if (*text == '\0') return "(empty)";
  // The empty text has returned by now, which front() and back() below rely on.
  const std::string_view view(text);
  // Spaces at either end would be invisible.
  if (view.front() == ' ' || view.back() == ' ') return '"' + escaped(view) + '"';
  return escaped(view);
}

std::vector<const char *> keywords_of(std::uint32_t word, const vinfo::flag_row *table) {
  std::vector<const char *> keywords;
  for (const vinfo::flag_row *row = table; row->keyword != nullptr; ++row) {
    if ((word & row->bit) != 0) keywords.push_back(row->keyword);
  }
  return keywords;
}

std::string display_flags(std::uint32_t word, const vinfo::flag_row *table) {
  std::string shown = hex_word(word);
  if (word == 0) return shown + " (none)";
  // Collects what no row names: if a table names only 0x20 and 0x40, the word 0x61 leaves 0x1,
  // shown last as 0x00000001.
  std::uint32_t unnamed = word;
  for (const vinfo::flag_row *row = table; row->keyword != nullptr; ++row) {
    if ((word & row->bit) == 0) continue;
    shown += ' ';
    shown += row->keyword;
    unnamed &= ~row->bit;
  }
  if (unnamed != 0) shown += ' ' + hex_word(unnamed);
  return shown;
}

const char *adouble_version_name(std::int32_t version) {
  for (const vinfo::adouble_row &row : vinfo::adouble_versions) {
    if (row.version == version) return row.keyword;
  }
  return nullptr;
}

std::string display_adouble_version(std::int32_t version) {
  if (version == 0) return "0 (none)";
  const char *name = adouble_version_name(version);
  return hex_word(static_cast<std::uint32_t>(version)) + ' ' + (name ? name : "(unknown)");
}

const char *adouble_path_name(adouble_path_fn function) {
  if (function == ad_path) return "ad_path";
  if (function == ad_path_osx) return "ad_path_osx";
  return nullptr;
}

std::string display_charset(std::int32_t id, bool registered) {
  // Tested first, as an identifier that was never registered says nothing, not even when it is -1.
  if (!registered) return std::to_string(id) + " (not registered)";
  if (id == -1) return "-1 (refused by the charset registry)";
  const char *name = charset_name(id);
  return std::to_string(id) + ' ' + (name ? display_text(name) : "(unknown to the registry)");
}

}  // namespace volinfo_tool
