// How the tool writes a record's values for people to read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <volinfo/volinfo.h>

namespace volinfo_tool {

// TEXT as written, with control characters and backslashes escaped (\r, \n,
// \t, \\, \xHH) so that a settings file cannot drive the terminal.
std::string escaped(std::string_view text);

// escaped(TEXT); an absent text is "(absent)" and an empty one "(empty)".
std::string display_text(const char *text);

// "0x00000060 PRODOS CRLF": the word in hex, then the keyword of each set
// bit in table order; bits without a keyword as a trailing hex word.
std::string display_volume_options(std::uint32_t options);
std::string display_casefold(std::uint32_t casefold);

// "0x00020000 v2", or "0 (none)" when no version was set.
std::string display_adouble_version(std::int32_t version);

// "3 UTF8": the identifier and the registry's name for it; a refused name
// is "-1 (refused by the charset registry)", one never offered to it
// "(not registered)".
std::string display_charset(std::int32_t id, bool registered);

// "ad_path", "ad_path_osx" or "(absent)".
std::string display_adouble_path(adouble_path_fn function);

}  // namespace volinfo_tool
