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

struct lint_code {
  const char *code;
  lint_severity severity;  // unless a policy says otherwise
  const char *meaning;
};

// In the order the man page lists them; the last row's code is absent.
extern const lint_code lint_codes[];

// The row of CODE, or nullptr.
const lint_code *lint_code_named(std::string_view code);
bool is_lint_code(std::string_view code);

}  // namespace volinfo_tool
