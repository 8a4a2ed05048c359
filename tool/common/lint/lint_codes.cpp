/*
 * Holds the table of lint codes and turns codes and severities from text into values and back.
 * Code lookups walk the table from the top to its closing row, which has no code. Severities are
 * converted by position in severity_names, so that array and the enum must keep the same order.
 */
#include "common/lint/lint_codes.hpp"

#include <iterator>

namespace volinfo_tool {

// The row with a null code ends every walk over this table, so new rows go above it; its severity
// and meaning are mere filler.
const lint_code lint_codes[] = {
    {"missing-colon", lint_severity::warning, "a line without a colon, which the loader skips"},
    {"empty-value", lint_severity::warning, "a key followed by nothing, or set to an empty text"},
    {"unknown-key", lint_severity::warning, "a key the loader does not know"},
    {"nul-byte", lint_severity::warning, "a NUL byte, after which the loader ignores the line"},
    {"long-line", lint_severity::warning, "a line longer than the loader reads at once"},
    {"carriage-return", lint_severity::warning,
     "lines that end in CR LF, whose values keep the CR"},
    {"space-in-value", lint_severity::warning, "a text value that begins or ends with a space"},
    {"control-character", lint_severity::warning,
     "a value that holds a control character, which set refuses"},
    {"unknown-version", lint_severity::warning, "an AppleDouble version the loader does not know"},
    {"port-no-digits", lint_severity::warning, "a CNIDDBDPORT value without digits"},
    {"port-out-of-range", lint_severity::warning, "a CNIDDBDPORT value outside 1..65535"},
    {"port-trailing-garbage", lint_severity::warning,
     "a CNIDDBDPORT value that goes on after its number"},
    {"space-after-colon", lint_severity::warning, "an option list that begins with a space"},
    {"empty-keyword", lint_severity::warning, "two spaces in a row in an option list"},
    {"keyword-separator", lint_severity::warning,
     "commas, tabs or other separators between option keywords"},
    {"unknown-option", lint_severity::warning, "an option keyword the loader does not know"},
    {"option-without-space", lint_severity::warning,
     "a last option keyword without the space that ends it"},
    {"casefold-conflict", lint_severity::warning, "case folding in both directions at once"},
    {"repeated-key", lint_severity::warning,
     "a key set again later, so that the earlier line has no effect"},
    {"missing-codepage", lint_severity::warning, "no MAC_CHARSET or VOL_CHARSET line"},
    {"rejected-codepage", lint_severity::error, "a codepage the charset registry refuses"},
    {"too-large", lint_severity::error, "a file larger than the 1 MiB the loader reads"},
    {"readable-by-others", lint_severity::info,
     "a settings file users other than its owner may read and lock"},
    {nullptr, lint_severity::warning, nullptr},
};

const lint_code *lint_code_named(std::string_view code) {
  // The null test comes before the comparison because a string_view cannot be compared with a null
  // pointer. The match is exact, letter case included, and an empty code finds no row.
  for (const lint_code *row = lint_codes; row->code != nullptr; ++row) {
    if (code == row->code) return row;
  }
  return nullptr;
}

bool is_lint_code(std::string_view code) {
  return lint_code_named(code) != nullptr;
}

const char *severity_name(lint_severity severity) {
  // The enum's value is the index: info is 0, warning 1 and error 2.
  return severity_names[static_cast<std::size_t>(severity)];
}

std::optional<lint_severity> severity_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(severity_names); ++i) {
    // The index of the matching name becomes the severity, so "error", found at 2, gives
    // lint_severity::error. Any other spelling, such as "Error", gives nullopt.
    if (name == severity_names[i]) return static_cast<lint_severity>(i);
  }
  return std::nullopt;
}

}  // namespace volinfo_tool
