// Changes to a settings file's text that keep every other line as it was,
// byte for byte: setting or removing a key, and the lint's certain fixes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/key_table.hpp"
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

// One fix of the lint's, as it says what it changed.
struct applied_fix {
  unsigned line;      // in the file before the fixes; 0 for the file as a whole
  std::string what;   // "CR LF line ends made LF", ...
  std::string field;  // the record field it changes, or empty
};

// Is handed each fix before it is made, and says whether to make it.
using fix_filter = std::function<bool(const applied_fix &)>;

// CONTENT with the fixes whose meaning is certain: CR LF to LF, the
// missing space after an option list's last keyword, keys and keywords
// that differ from known ones only in letter case, empty keywords, and
// repeated text keys merged into the line that wins.  Each fix is handed
// to FIXED as it comes, so that the fixes of a file within the loader's
// bound are never all held at once, and made only where FIXED says so.  A
// fix whose field is empty leaves the record the loader builds as it was;
// the others change that field.
std::string with_certain_fixes(std::string_view content, const fix_filter &fixed);

// A change of one key, or the lint's certain fixes, as set, unset and
// lint --fix ask for it.
enum class change_kind {
  set_value,        // KEY:VALUE, the words joined by spaces (keywords, for an option list)
  add_keywords,     // the words added to an option list's keywords in effect
  remove_key,       // every line of KEY
  remove_keywords,  // the words removed from an option list's keywords in effect
  certain_fixes,    // the lint's fixes whose meaning is certain
  replace_text,     // the whole text, if the file still holds what it did
};

struct wanted_change {
  change_kind kind;
  std::string key;                 // for all but certain_fixes
  std::vector<std::string> words;  // the VALUEs or KEYWORDs
  // For certain_fixes: each fix as it is made.
  fix_filter fixed = nullptr;
  // For replace_text: the new text, and the text it replaces (empty where
  // there was no file).
  std::string text = {};
  std::string original = {};
};

// Whether WANTED makes a settings file where there is none.
inline bool makes_missing_file(const wanted_change &wanted) {
  return wanted.kind == change_kind::set_value || wanted.kind == change_kind::add_keywords ||
         wanted.kind == change_kind::replace_text;
}

// The value a set writes before it has read the file: the VALUEs joined by
// spaces, or for an option list its keywords, each once and each with its
// space.
inline std::string value_to_write(const wanted_change &wanted) {
  if (keywords_of(wanted.key) != nullptr) return option_list_adding({}, wanted.words);
  return joined(wanted.words);
}

// The text WANTED makes of CONTENT, the file SHOWN (empty where there is
// none yet): every line but those of the key kept byte for byte.  nullopt
// when the change is refused (an unknown key or keyword unset finds
// nothing of, added keywords that contradict those in effect), after a
// message saying why.
std::optional<std::string> with_wanted_change(std::string_view content, const wanted_change &wanted,
                                              const std::string &shown);

}  // namespace volinfo_tool
