// Text from outside (settings files, names) made safe to print, by the
// module's own escaping, so that the tool and the module's messages show a
// text alike.
#pragma once

#include <string>
#include <string_view>

namespace volinfo_tool {

// TEXT escaped as vinfo::escape_visible escapes it: C0 controls as \n, \r,
// \t or \xHH, DEL as \x7f, the backslash as \\, C1 and bidirectional
// controls as \uHHHH, stray bytes 0x80..0x9F as \xHH.
std::string escaped(std::string_view text);

// JSON text (valid UTF-8, as nlohmann's dump writes it) with DEL, the C1
// and the bidirectional controls inside its strings written as \uHHHH.
std::string json_escaped(std::string_view json);

}  // namespace volinfo_tool
