/*
 * Keeps one constant table with a row per record field, each row holding plain functions that
 * print the field, add it to a JSON object or tell whether it is absent. The templates make the
 * rows of like fields, while the two AppleDouble rows are written out. Callers take the rows in
 * table order or look one up by name, then pass the record in a shown_record. The absence function
 * is null in number, flag and charset rows, so it must be tested before it is called.
 */
#include "common/record_fields.hpp"

#include <iterator>

#include <interfaces/charset_registry.h>

#include "common/record_format.hpp"

namespace volinfo_tool {
namespace {

using json = nlohmann::ordered_json;

json text_or_null(const char *text) {
  // A string cannot be built from a null pointer, so absence becomes JSON null; an empty text
  // stays "".
  if (text == nullptr) return nullptr;
  return text;
}

template <char *volinfo::*Text>
constexpr record_field text_field(const char *name) {
  // The member is a template argument, not a capture: only a lambda without captures converts to
  // the function pointer a row holds.
  return {name, nullptr, [](const shown_record &shown) { return display_text(shown.record.*Text); },
          [](const shown_record &shown, const char *field, json &out) {
            out[field] = text_or_null(shown.record.*Text);
          },
          [](const volinfo &record) { return record.*Text == nullptr; }};
}

template <std::int32_t volinfo::*Number>
constexpr record_field number_field(const char *name) {
  return {name, nullptr,
          [](const shown_record &shown) { return std::to_string(shown.record.*Number); },
          [](const shown_record &shown, const char *field, json &out) {
            out[field] = shown.record.*Number;
          },
          nullptr};
}

template <std::uint32_t volinfo::*Word, const vinfo::flag_row *Table>
constexpr record_field flag_field(const char *name) {
  return {name, nullptr,
          [](const shown_record &shown) { return display_flags(shown.record.*Word, Table); },
          [](const shown_record &shown, const char *field, json &out) {
            out[field] = shown.record.*Word;
            // Bits without a keyword are missing from this list, so only the number above it
            // carries the whole word.
            out[std::string(field) + "_keywords"] = keywords_of(shown.record.*Word, Table);
          },
          nullptr};
}

// A charset identifier; the volume's (AFTER_MAC) means nothing once the Mac
// codepage was refused, as the registry was then never asked.
template <std::int32_t volinfo::*Id, bool AfterMac>
constexpr record_field charset_field(const char *name, const char *codepage) {
  return {name, codepage,
          [](const shown_record &shown) {
            // With AfterMac false the flag is passed over, and the identifier counts as
            // registered.
            return display_charset(shown.record.*Id, !AfterMac || shown.volume_registered);
          },
          [](const shown_record &shown, const char *field, json &out) {
            const std::int32_t id = shown.record.*Id;
            const bool registered = !AfterMac || shown.volume_registered;
            out[field] = id;
            // The name is null in three cases: the registry was not asked, it refused the codepage
            // (-1), or it has no name for the identifier.
            out[std::string(field) + "_name"] =
                registered && id != -1 ? text_or_null(charset_name(id)) : nullptr;
          },
          nullptr};
}

// The order of the rows is the order of the names in messages and of any output that walks the
// table.
const record_field fields[] = {
    number_field<&volinfo::reserved>("reserved"),
    text_field<&volinfo::root_path>("root_path"),
    flag_field<&volinfo::volume_options, vinfo::vol_opt_names>("volume_options"),
    flag_field<&volinfo::casefold, vinfo::vol_opt_casefold>("casefold"),
    text_field<&volinfo::cnid_backend>("cnid_backend"),
    text_field<&volinfo::cnid_dbpath>("cnid_dbpath"),
    text_field<&volinfo::volume_codepage>("volume_codepage"),
    charset_field<&volinfo::volume_charset, true>("volume_charset", "volume_codepage"),
    text_field<&volinfo::mac_codepage>("mac_codepage"),
    charset_field<&volinfo::mac_charset, false>("mac_charset", "mac_codepage"),
    {"adouble_version", nullptr,
     [](const shown_record &shown) {
       return display_adouble_version(shown.record.adouble_version);
     },
     [](const shown_record &shown, const char *field, json &out) {
       out[field] = shown.record.adouble_version;
       out[std::string(field) + "_name"] =
           text_or_null(adouble_version_name(shown.record.adouble_version));
     },
     nullptr},
    {"adouble_path", "adouble_version",
     [](const shown_record &shown) -> std::string {
       if (shown.record.adouble_path == nullptr) return "(absent)";
       const char *name = adouble_path_name(shown.record.adouble_path);
       return name ? name : "(unknown function)";
     },
     [](const shown_record &shown, const char *field, json &out) {
       // Null stands here both for no function and for an unknown one, which the text form tells
       // apart.
       out[field] = text_or_null(adouble_path_name(shown.record.adouble_path));
     },
     [](const volinfo &record) { return record.adouble_path == nullptr; }},
    text_field<&volinfo::cnid_dbd_host>("cnid_dbd_host"),
    number_field<&volinfo::cnid_dbd_port>("cnid_dbd_port"),
};

}  // namespace

record_field_list record_fields() {
  return {fields, std::size(fields)};
}

const record_field *find_record_field(std::string_view name) {
  for (const record_field &field : fields) {
    // Compares the characters, not the pointers, so the name must match exactly, case included.
    if (name == field.name) return &field;
  }
  return nullptr;
}

std::string record_field_names() {
  std::string names;
  for (const record_field &field : fields) {
    names += (names.empty() ? "" : ", ") + std::string(field.name);
  }
  return names;
}

const vinfo::key_row *key_setting(const record_field &field) {
  // Goes one step only: volume_charset is looked up as volume_codepage, root_path under its own
  // name.
  return find_key_of_field(field.follows != nullptr ? field.follows : field.name);
}

}  // namespace volinfo_tool
