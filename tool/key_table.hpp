// What the tool knows of each key of the settings file, one row per key:
// the module's row (its keyword), the record field it sets, the kind of
// its value, and for option lists their keyword table.  The editor, the
// value checks and the fixes all read it; the man page and completions are
// checked against the module's keyword table it rests on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "keyword_tables.hpp"

namespace volinfo_tool {

enum class value_kind { text, codepage, adouble_version, port, option_list };

struct key_fact {
  const char *keyword;
  vinfo::info_key number;
  const char *field;  // the record field the key sets
  value_kind kind;
  const vinfo::flag_row *flags;  // the keywords of an option list, else nullptr
};

// The row of the key KEYWORD (compared exactly, as the loader compares),
// or nullptr for a key the loader does not know.
const key_fact *find_key(std::string_view keyword);

// The key whose row names the record field FIELD, or nullptr.
const key_fact *find_key_of_field(std::string_view field);

// The words of the option list LIST as the loader splits it, each space
// ending one (so two in a row make an empty one), then the text after the
// last space, which the loader never looks up (empty when LIST ends with
// its space).
std::vector<std::string> option_words(std::string_view list);

// Why VALUE cannot be written for FACT so that the loader reads it as
// meant, or an empty text when it can: no control characters, then what
// the kind asks (a known version, a port in 1..65535, known keywords, a
// codepage the charset registry takes, a text without a space at either
// end).
std::string value_refusal(const key_fact &fact, std::string_view value);

}  // namespace volinfo_tool
