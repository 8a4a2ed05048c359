// Every code the lint reports, with what it means: for --ignore, the man
// page and the shell completions.
#pragma once

#include <string_view>

namespace volinfo_tool {

struct lint_code {
  const char *code;
  const char *meaning;
};

// In the order the man page lists them; the last row's code is absent.
extern const lint_code lint_codes[];

bool is_lint_code(std::string_view code);

}  // namespace volinfo_tool
