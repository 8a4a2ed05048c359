// The fields of the volume information record as the tool shows them, one
// row per field in the record's order: show's text lines, its --field
// names, its origins, and the record in every JSON output all come from
// these rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <volinfo/volinfo.h>
#include <nlohmann/json.hpp>

#include "common/key_table.hpp"

namespace volinfo_tool {

// A loaded record, and whether its volume codepage was offered to the
// charset registry (the registry is not asked once the Mac codepage was
// refused).
struct shown_record {
  const volinfo &record;
  bool volume_registered;
};

struct record_field {
  const char *name;
  // The field whose key's lines set this one too (a charset identifier is
  // its codepage's, the path function its AppleDouble version's), or
  // nullptr when the key table names this field itself.
  const char *follows;
  std::string (*text)(const shown_record &);
  // Adds the field under NAME to RECORD, and beside a flag word its
  // keywords ("NAME_keywords") and beside an identifier its name
  // ("NAME_name"); an absent text is null.
  void (*json)(const shown_record &, const char *name, nlohmann::ordered_json &record);
  bool (*absent)(const volinfo &);  // nullptr: the field always holds a value
};

struct record_field_list {
  const record_field *first;
  std::size_t count;
  const record_field *begin() const { return first; }
  const record_field *end() const { return first + count; }
};

// Every field, in the record's order.
record_field_list record_fields();

// The row of the field NAME, or nullptr.
const record_field *find_record_field(std::string_view name);

// The names of every field, separated by ", ", for messages.
std::string record_field_names();

// The key whose lines set FIELD, or nullptr for a field that no line sets
// (the root path, the reserved word).
const vinfo::key_row *key_setting(const record_field &field);

}  // namespace volinfo_tool
