// Text from outside (settings files, names) made safe to print, by the
// module's own escaping, so that the tool and the module's messages show a
// text alike.
#pragma once

#include <string>
#include <string_view>

namespace volinfo_tool {

// TEXT escaped as vinfo::escape_visible escapes it: C0 controls as \n, \r,
// \t or \xHH, DEL as \x7f, the backslash as \\, the hidden code points
// (vinfo::hidden_code_points) as \uHHHH, stray bytes 0x80..0x9F as \xHH.
std::string escaped(std::string_view text);

// JSON text (valid UTF-8, as nlohmann's dump writes it) with DEL and the
// hidden code points inside its strings written as \uHHHH (a surrogate
// pair beyond U+FFFF).
std::string json_escaped(std::string_view json);

}  // namespace volinfo_tool
