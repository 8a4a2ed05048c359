// Every code the lint reports, with how much it matters and what it
// means: for the policy, --ignore, the man page and the shell completions.
#pragma once

#include <optional>
#include <string_view>

namespace volinfo_tool {

// How much a finding matters, least first.  A site's policy may give a
// code another severity, and --severity says the least one that counts.
enum class lint_severity { info, warning, error };
inline constexpr const char *severity_names[] = {"info", "warning", "error"};

const char *severity_name(lint_severity severity);
std::optional<lint_severity> severity_named(std::string_view name);

// Each code, by a name the code that raises it uses; lint_codes has its
// row at its number.
enum class lint_id {
  missing_colon,
  empty_value,
  unknown_key,
  nul_byte,
  long_line,
  carriage_return,
  space_in_value,
  control_character,
  unknown_version,
  port_no_digits,
  port_out_of_range,
  port_trailing_garbage,
  space_after_colon,
  empty_keyword,
  keyword_separator,
  unknown_option,
  option_without_space,
  casefold_conflict,
  repeated_key,
  missing_codepage,
  rejected_codepage,
  too_large,
  readable_by_others,
};

struct lint_code {
  lint_id id;
  const char *code;
  lint_severity severity;  // unless a policy says otherwise
  const char *meaning;
};

// In the order the man page lists them, each at its id's number; the last
// row's code is absent.
extern const lint_code lint_codes[];

// The row of ID.
const lint_code &lint_row(lint_id id);

// What findings of ID are called: "repeated-key".
inline const char *lint_name(lint_id id) {
  return lint_row(id).code;
}

// The row of CODE, or nullptr.
const lint_code *lint_code_named(std::string_view code);
bool is_lint_code(std::string_view code);

}  // namespace volinfo_tool
