// The tool's lookups in the module's key rows, and an option list cut
// into words as the loader cuts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {

// The row of the key KEYWORD (compared exactly, as the loader compares),
// or nullptr for a key the loader does not know.
const vinfo::key_row *find_key(std::string_view keyword);

// The key whose row names the record field FIELD, or nullptr.
const vinfo::key_row *find_key_of_field(std::string_view field);

// The words of the option list LIST as the loader splits it, each space
// ending one (so two in a row make an empty one), then the text after the
// last space, which the loader never looks up (empty when LIST ends with
// its space).
std::vector<std::string> option_words(std::string_view list);

}  // namespace volinfo_tool
