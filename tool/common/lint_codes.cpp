/*
 * Holds the table of lint codes, reached in two ways: by id, as a direct index, and by the code's
 * text, as a search down to the closing row. The direct index works only while each row stands at
 * its id's number, which is checked when the file is compiled. Severities are converted by their
 * position in severity_names, which must follow the order of the enum.
 */
#include "common/lint_codes.hpp"

#include <iterator>

namespace volinfo_tool {

// Being constexpr lets the check below read the rows at compile time, while the header's extern
// declaration keeps the table visible to other files. A new code needs an enumerator and a row at
// the same position, above the closing row. That last row repeats an id only because the field
// needs some value; its null code is what marks the end.
constexpr lint_code lint_codes[] = {
    {lint_id::missing_colon, "missing-colon", lint_severity::warning,
     "a line without a colon, which the loader skips"},
    {lint_id::empty_value, "empty-value", lint_severity::warning,
     "a key followed by nothing, or set to an empty text"},
    {lint_id::unknown_key, "unknown-key", lint_severity::warning, "a key the loader does not know"},
    {lint_id::nul_byte, "nul-byte", lint_severity::warning,
     "a NUL byte, after which the loader ignores the line"},
    {lint_id::long_line, "long-line", lint_severity::warning,
     "a line longer than the loader reads at once"},
    {lint_id::carriage_return, "carriage-return", lint_severity::warning,
     "lines that end in CR LF, whose values keep the CR"},
    {lint_id::space_in_value, "space-in-value", lint_severity::warning,
     "a text value that begins or ends with a space"},
    {lint_id::control_character, "control-character", lint_severity::warning,
     "a value that holds a control character, which set refuses"},
    {lint_id::unknown_version, "unknown-version", lint_severity::warning,
     "an AppleDouble version the loader does not know"},
    {lint_id::port_no_digits, "port-no-digits", lint_severity::warning,
     "a port's value without digits"},
    {lint_id::port_out_of_range, "port-out-of-range", lint_severity::warning,
     "a port's value outside the range of its key"},
    {lint_id::port_trailing_garbage, "port-trailing-garbage", lint_severity::warning,
     "a port's value that goes on after its number"},
    {lint_id::space_after_colon, "space-after-colon", lint_severity::warning,
     "an option list that begins with a space"},
    {lint_id::empty_keyword, "empty-keyword", lint_severity::warning,
     "two spaces in a row in an option list"},
    {lint_id::keyword_separator, "keyword-separator", lint_severity::warning,
     "commas, tabs or other separators between option keywords"},
    {lint_id::unknown_option, "unknown-option", lint_severity::warning,
     "an option keyword the loader does not know"},
    {lint_id::option_without_space, "option-without-space", lint_severity::warning,
     "a last option keyword without the space that ends it"},
    {lint_id::casefold_conflict, "casefold-conflict", lint_severity::warning,
     "case folding in both directions at once"},
    {lint_id::repeated_key, "repeated-key", lint_severity::warning,
     "a key set again later, so that the earlier line has no effect"},
    {lint_id::missing_codepage, "missing-codepage", lint_severity::warning,
     "no line for a codepage key"},
    {lint_id::rejected_codepage, "rejected-codepage", lint_severity::error,
     "a codepage the charset registry refuses"},
    {lint_id::too_large, "too-large", lint_severity::error,
     "a file larger than the 1 MiB the loader reads"},
    {lint_id::readable_by_others, "readable-by-others", lint_severity::info,
     "a settings file users other than its owner may read and lock"},
    {lint_id::readable_by_others, nullptr, lint_severity::warning, nullptr},
};

// Each row is at its id's number.
constexpr bool rows_in_order() {
  // With the first two rows swapped, index 0 would hold empty_value, whose number is 1, and the
  // result would be false. The closing row is not compared, so its repeated id does no harm.
  for (std::size_t i = 0; lint_codes[i].code != nullptr; ++i) {
    if (static_cast<std::size_t>(lint_codes[i].id) != i) return false;
  }
  return true;
}
// A row out of place stops the build here; otherwise lint_row would hand out another code's name
// and severity.
static_assert(rows_in_order());

const lint_code &lint_row(lint_id id) {
  // No search and no bounds check: nul_byte is 3 and so takes the fourth row. The id must be one
  // of the enumerators.
  return lint_codes[static_cast<std::size_t>(id)];
}

const lint_code *lint_code_named(std::string_view code) {
  for (const lint_code *row = lint_codes; row->code != nullptr; ++row) {
    // Exact comparison, letter case included; the loop has already ruled out the null code, which
    // a string_view cannot be compared with.
    if (code == row->code) return row;
  }
  return nullptr;
}

bool is_lint_code(std::string_view code) {
  return lint_code_named(code) != nullptr;
}

const char *severity_name(lint_severity severity) {
  return severity_names[static_cast<std::size_t>(severity)];
}

std::optional<lint_severity> severity_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(severity_names); ++i) {
    // "warning" matches at index 1, which is lint_severity::warning; a name not in the array ends
    // in nullopt.
    if (name == severity_names[i]) return static_cast<lint_severity>(i);
  }
  return std::nullopt;
}

}  // namespace volinfo_tool
