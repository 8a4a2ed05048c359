// Changes to a settings file's text that keep every other line as it was,
// byte for byte: setting or removing a key, and the lint's certain fixes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {

// Every change reads CONTENT as the loader reads a file, through the
// module's walk: a line longer than the loader's line buffer comes in
// pieces, and each piece is a line of its own to the parser, and so to
// every change made here.  Removing or replacing a piece leaves the others
// where the loader finds them.

// CONTENT with KEY set to VALUE: one line "KEY:VALUE" where the first line
// of KEY was (the others of KEY removed), or appended at the end.
std::string with_key_set(std::string_view content, std::string_view key, std::string_view value);

// CONTENT without the lines of KEY.
std::string with_key_removed(std::string_view content, std::string_view key);

// The keys CONTENT's lines are written with, known or not, each once, in
// the order of their first lines.
std::vector<std::string> keys_written(std::string_view content);

// The keywords of TABLE that the lines of the option key KEY in CONTENT
// turn on, in the order they first appear; WRITTEN_ONLY receives the
// words that are written there but take no effect.
std::vector<std::string> keywords_in_effect(std::string_view content, std::string_view key,
                                            const vinfo::flag_row *table,
                                            std::vector<std::string> &written_only);

// An option list's value: each keyword followed by its space.
std::string option_list(const std::vector<std::string> &keywords);

// One fix of the lint's, as it says what it changed.
struct applied_fix {
  unsigned line;      // in the file before the fixes; 0 for the file as a whole
  std::string what;   // "CR LF line ends made LF", ...
  std::string field;  // the record field it changes, or empty
};

// CONTENT with the fixes whose meaning is certain: CR LF to LF, the
// missing space after an option list's last keyword, keys and keywords
// that differ from known ones only in letter case, empty keywords, and repeated text
// keys merged into the line that wins.  Each fix is handed to FIXED as it
// is made, so that the fixes of a file within the loader's bound are never
// all held at once.
std::string with_certain_fixes(std::string_view content,
                               const std::function<void(const applied_fix &)> &fixed);

}  // namespace volinfo_tool
