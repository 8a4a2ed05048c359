// volinfo policy check [FILE] and volinfo policy show [--policy=FILE] PATH:
// a site policy tested before it goes to the fleet, and what it rules for
// one volume, code by code, with the section that rules.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/lint_codes.hpp"
#include "common/option_table.hpp"
#include "common/policy/finding_policy.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"

namespace volinfo_tool {

// The operand row accepts any count, none included; run_policy_action does the counting, since
// check and show differ in what they take.
const command_syntax policy_syntax = {
    "policy",
    {{"check [FILE] | show PATH", 0, any_number, operand_completion::policy_actions}},
    "check a site policy, or show what it rules for a volume",
    "check reads the policy FILE (by default $VOLINFO_POLICY, else\n"
    "/etc/volinfo/policy) as lint and check read it, and says whether it is\n"
    "sound: an error names its line, as does each section that would not be\n"
    "applied (a path through a symbolic link, one that names no directory).\n"
    "\n"
    "show prints, for the volume that holds PATH, each lint code with the\n"
    "severity that counts for it (or ignore, when the policy accepts it) and\n"
    "where that comes from: the section and its line, or the code's own\n"
    "severity.\n",
    {policy_row},
    "Exit status: 0 when the policy is sound (for show: when it could be\n"
    "applied to PATH's volume); 1 when check finds a section that would not\n"
    "be applied; 2 on a usage error or an error in the policy; 3 when no\n"
    "volume holds PATH.\n"};

namespace {

int check_policy(policy_in_force &policy) {
  if (!policy.read()) return exit_usage;
  // A missing file passes as "no policy" only when nobody named it; one named on the command line
  // is not excused here.
  if (access(policy.file.c_str(), F_OK) != 0 && !policy.file_named) {
    std::printf("%s: no policy: every code counts with its own severity\n",
                escaped(policy.file).c_str());
    return exit_ok;
  }
  // With 3 rules and 1 section left out, the line ends "3 rules, 1 section not applied" and the
  // status is exit_problems; with none left out the file is called sound.
  const std::size_t rules = policy.site.rules(), left_out = policy.site.warnings();
  if (left_out == 0) {
    std::printf("%s: sound, %zu rule%s\n", escaped(policy.file).c_str(), rules,
                rules == 1 ? "" : "s");
    return exit_ok;
  }
  std::printf("%s: %zu rule%s, %zu section%s not applied\n", escaped(policy.file).c_str(), rules,
              rules == 1 ? "" : "s", left_out, left_out == 1 ? "" : "s");
  return exit_problems;
}

// Asks the policy about the root of the volume that holds PATH, not PATH itself, so two paths in
// one volume get the same answers. The policy is read first: a failure there gives exit_usage even
// when no volume holds PATH.
int show_policy(policy_in_force &policy, const char *path) {
  if (!policy.read()) return exit_usage;
  const std::optional<located_volume> volume = locate_volume(path, vinfo::start_links::follow);
  if (!volume) return exit_not_looked;
  std::printf("%s\n", escaped(volume->root()).c_str());
  // The table ends with a row whose code is null.
  for (const lint_code *row = lint_codes; row->code != nullptr; ++row) {
    const policy_ruling ruling = policy.site.ruling(row->code, volume->root());
    const std::string from = ruling.section.empty() ? "its own"
                                                    : "[" + ruling.section + "] " + policy.file +
                                                          ":" + std::to_string(ruling.line);
    std::printf("  %-22s %-8s %s\n", row->code,
                ruling.accepted ? "ignore" : severity_name(ruling.severity), escaped(from).c_str());
  }
  return exit_ok;
}

int run_policy_action(policy_options &options) {
  policy_in_force &policy = options.policy;
  const std::vector<const char *> &operands = options.operands;
  const char *action = !operands.empty() ? operands[0] : "";
  // Two operands at most: the action and its FILE. A third fails this test and the next one, and
  // ends at the usage error.
  if (std::strcmp(action, "check") == 0 && operands.size() <= 2) {
    if (operands.size() == 2) {
      if (policy.file_named) return usage_error("policy check takes FILE or --policy, not both");
      policy.file = operands[1];
      // Makes check_policy treat the FILE as asked for, so that its absence is not taken for
      // having no policy.
      policy.file_named = true;
    }
    return check_policy(policy);
  }
  if (std::strcmp(action, "show") == 0 && operands.size() == 2) {
    return show_policy(policy, operands[1]);
  }
  return usage_error("policy takes check [FILE] or show PATH");
}

}  // namespace

const command policy_command = command_of<policy_options, run_policy_action>(policy_syntax);

}  // namespace volinfo_tool
