/*
 * Holds the fixed list of lint finding codes with their meanings, and tells whether a given text
 * is one of them by scanning that list up to its null row.
 */
#include "lint_codes.hpp"

namespace volinfo_tool {

// The null row must stay last, since readers of the table are given no length and stop there; a
// row added after it would not be found. The array has external linkage only because the header
// declares it extern first, as a const array is otherwise local to its source file.
const lint_code lint_codes[] = {
    {"missing-colon", "a line without a colon, which the loader skips"},
    {"empty-value", "a key followed by nothing, or set to an empty text"},
    {"unknown-key", "a key the loader does not know"},
    {"nul-byte", "a NUL byte, after which the loader ignores the line"},
    {"long-line", "a line longer than the loader reads at once"},
    {"carriage-return", "lines that end in CR LF, whose values keep the CR"},
    {"space-in-value", "a text value that begins or ends with a space"},
    {"control-character", "a value that holds a control character, which set refuses"},
    {"unknown-version", "an AppleDouble version the loader does not know"},
    {"port-no-digits", "a CNIDDBDPORT value without digits"},
    {"port-out-of-range", "a CNIDDBDPORT value outside 1..65535"},
    {"port-trailing-garbage", "a CNIDDBDPORT value that goes on after its number"},
    {"space-after-colon", "an option list that begins with a space"},
    {"empty-keyword", "two spaces in a row in an option list"},
    {"keyword-separator", "commas, tabs or other separators between option keywords"},
    {"unknown-option", "an option keyword the loader does not know"},
    {"option-without-space", "a last option keyword without the space that ends it"},
    {"casefold-conflict", "case folding in both directions at once"},
    {"repeated-key", "a key set again later, so that the earlier line has no effect"},
    {"missing-codepage", "no MAC_CHARSET or VOL_CHARSET line"},
    {"rejected-codepage", "a codepage the charset registry refuses"},
    {"too-large", "a file larger than the 1 MiB the loader reads"},
    {"readable-by-others", "a note: a settings file users other than its owner may read and lock"},
    {nullptr, nullptr},
};

bool is_lint_code(std::string_view code) {
  // The null code has to end the loop before the comparison, which would read through the pointer.
  // Matching is exact, so "Long-Line" and an empty text are both refused.
  for (const lint_code *row = lint_codes; row->code != nullptr; ++row) {
    if (code == row->code) return true;
  }
  return false;
}

}  // namespace volinfo_tool
