#include "common/policy/finding_policy.hpp"

#include <string_view>

#include "common/tool_messages.hpp"

namespace volinfo_tool {

namespace {

bool parse_ignored(std::string_view list, std::set<std::string> &ignored) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view code = list.substr(0, comma);
    if (!is_lint_code(code)) return false;
    ignored.emplace(code);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return true;
}

}  // namespace

option_taken take_policy_option(int id, const char *value, policy_in_force &policy) {
  switch (id) {
    case policy_option:
      policy.file = value;
      policy.file_named = true;
      return option_taken::taken;
    case 'i':
      if (!parse_ignored(value, policy.ignored)) {
        usage_error("--ignore takes lint codes, such as carriage-return,repeated-key");
        return option_taken::refused;
      }
      return option_taken::taken;
    case 'S':
      if (const std::optional<lint_severity> least = severity_named(value)) {
        policy.least = *least;
        return option_taken::taken;
      }
      usage_error("--severity takes error, warning or info");
      return option_taken::refused;
    default: return option_taken::not_shared;
  }
}

int take_policy_or_shared_option(int id, const char *value, policy_in_force &policy,
                                 shared_options &shared) {
  const option_taken taken = take_policy_option(id, value, policy);
  if (taken != option_taken::not_shared) return reading_status(taken);
  return reading_status(take_shared_option(id, value, shared));
}

void policy_filter::found(const finding &f) {
  const policy_ruling ruling = policy_.site.ruling(f.code, root_);
  if (ruling.accepted || policy_.ignored.count(f.code) != 0) {
    ++accepted;
  } else if (ruling.severity < policy_.least) {
    ++below_severity;
  } else {
    finding judged = f;
    judged.severity = ruling.severity;
    counted_.found(judged);
  }
}

std::string policy_filter::set_aside() const {
  std::string said;
  if (accepted != 0) {
    said = std::to_string(accepted) + (accepted == 1 ? " finding" : " findings") +
           " accepted by policy";
  }
  if (below_severity != 0) {
    said += (said.empty() ? "" : ", ") + std::to_string(below_severity) +
            (below_severity == 1 ? " finding" : " findings") +
            " below --severity=" + severity_name(policy_.least);
  }
  return said;
}

}  // namespace volinfo_tool
