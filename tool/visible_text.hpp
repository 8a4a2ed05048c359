// Text from outside (settings files, names, the module's messages) made
// safe to print: nothing in it can move the cursor, recolour or retitle the
// terminal, or reorder what is shown around it.
#pragma once

#include <string>
#include <string_view>

namespace volinfo_tool {

// TEXT with every control made a visible escape: C0 controls as \n, \r,
// \t or \xHH, DEL as \x7f, the backslash as \\, C1 controls written in
// UTF-8 and the bidirectional controls (U+202A..U+202E, U+2066..U+2069) as
// \uHHHH, and bytes 0x80..0x9F that are not part of UTF-8 as \xHH.  Every
// other byte stays as it is.
std::string escaped(std::string_view text);

// A message of the module, which escaped C0 controls, DEL and the
// backslash itself: the rest of escaped(), backslashes left as they are.
std::string escaped_module_message(std::string_view message);

// JSON text (valid UTF-8, as nlohmann's dump writes it) with DEL, the C1
// and the bidirectional controls inside its strings written as \uHHHH.
std::string json_escaped(std::string_view json);

}  // namespace volinfo_tool
