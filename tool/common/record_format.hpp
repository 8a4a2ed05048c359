// How the tool writes a record's values for people to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <volinfo/volinfo.h>

#include "common/escaped_text.hpp"
#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {

// escaped(TEXT), in double quotes when it begins or ends with a space; an
// absent text is "(absent)" and an empty one "(empty)".
std::string display_text(const char *text);

// The keywords of the bits set in WORD, in the table's order.
std::vector<const char *> keywords_of(std::uint32_t word, const vinfo::flag_row *table);

// "0x00000060 PRODOS CRLF": the word in hex, then the keyword of each set
// bit; bits without a keyword as a trailing hex word; "(none)" for 0.
std::string display_flags(std::uint32_t word, const vinfo::flag_row *table);

// The keyword of an AppleDouble version ("v2"), or nullptr.
const char *adouble_version_name(std::int32_t version);

// "0x00020000 v2", or "0 (none)" when no version was set.
std::string display_adouble_version(std::int32_t version);

// The name of the path function ("ad_path", "ad_path_osx"), or nullptr.
const char *adouble_path_name(adouble_path_fn function);

// "3 UTF8": the identifier and the registry's name for it; a refused name
// is "-1 (refused by the charset registry)", one never offered to it
// "(not registered)".
std::string display_charset(std::int32_t id, bool registered);

}  // namespace volinfo_tool
