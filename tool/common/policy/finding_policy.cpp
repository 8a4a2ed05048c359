/*
 * Stores the values of --policy, --ignore and --severity in the policy_in_force of the command's
 * options, then applies that policy to findings. policy_filter stands between whatever reports
 * findings and the sink that counts them: it passes on those that matter and tallies the rest for
 * set_aside. The take functions cast to policy_options, so their rows belong only in tables of
 * commands whose record derives from it.
 */
#include "common/policy/finding_policy.hpp"

#include <string_view>

#include "common/tool_messages.hpp"

namespace volinfo_tool {

namespace {

// Adds to what is already there, so a repeated --ignore accumulates. An empty list adds nothing
// and succeeds, and so does a trailing comma.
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

int take_policy_file(shared_options &options, const char *value) {
  policy_in_force &policy = static_cast<policy_options &>(options).policy;
  policy.file = value;
  policy.file_named = true;
  return keep_reading;
}

int take_ignored(shared_options &options, const char *value) {
  if (!parse_ignored(value, static_cast<policy_options &>(options).policy.ignored)) {
    return usage_error("--ignore takes lint codes, such as carriage-return,repeated-key");
  }
  return keep_reading;
}

int take_severity(shared_options &options, const char *value) {
  const std::optional<lint_severity> least = severity_named(value);
  if (!least) return usage_error("--severity takes error, warning or info");
  static_cast<policy_options &>(options).policy.least = *least;
  return keep_reading;
}

void policy_filter::found(const finding &f) {
  const policy_ruling ruling = policy_.site.ruling(f.code, root_);
  // Acceptance is tested first, so an accepted finding below the limit is tallied once, as
  // accepted. The limit is held against the ruling's severity, not the finding's own, so a policy
  // can lift a finding over it or drop it below.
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
    // Both tallies together read "1 finding accepted by policy, 2 findings below
    // --severity=error".
    said += (said.empty() ? "" : ", ") + std::to_string(below_severity) +
            (below_severity == 1 ? " finding" : " findings") +
            " below --severity=" + severity_name(policy_.least);
  }
  return said;
}

}  // namespace volinfo_tool
