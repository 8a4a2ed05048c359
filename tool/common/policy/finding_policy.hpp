// The policy in force for one run of lint or check: the site's policy
// file, --ignore and --severity, applied to each finding as it is found.
#pragma once

#include <cstdlib>
#include <set>
#include <string>

#include "common/policy/site_policy.hpp"
#include "common/settings/settings_lint.hpp"
#include "common/shared_options.hpp"

namespace volinfo_tool {

struct policy_in_force {
  std::string file = site_policy::default_file;
  bool file_named = false;                       // by --policy, and so required
  std::set<std::string> ignored;                 // --ignore
  lint_severity least = lint_severity::warning;  // --severity: the least that counts
  site_policy site;

  // Reads the policy file: the one --policy named, else the one
  // VOLINFO_POLICY names (a test suite's /dev/null, so that no machine's
  // own policy reaches it), else the site's; false after a message naming
  // its line.
  bool read() {
    const char *from_environment = std::getenv("VOLINFO_POLICY");
    // Like the site's, it may be absent (a test's chroot has no /dev/null).
    if (!file_named && from_environment != nullptr && *from_environment != '\0') {
      file = from_environment;
    }
    return site.read(file, file_named);
  }
};

// The options of a command that applies the policy.
struct policy_options : shared_options {
  policy_in_force policy;
};

// Where --policy, --ignore and --severity go.
int take_policy_file(shared_options &options, const char *value);
int take_ignored(shared_options &options, const char *value);
int take_severity(shared_options &options, const char *value);

// The rows of the options lint and check share.
inline constexpr option_row ignore_row = {"ignore",     'i',
                                          "CODES",      "accept the findings with these codes\n",
                                          take_ignored, value_completion::lint_code_list};
inline constexpr option_row severity_row = {"severity",
                                            'S',
                                            "LEVEL",
                                            "the least severity that counts: error,\n"
                                            "warning (the default) or info\n",
                                            take_severity,
                                            value_completion::severities};
inline constexpr option_row policy_row = {"policy",
                                          0,
                                          "FILE",
                                          "the site's policy instead of $VOLINFO_POLICY\n"
                                          "or /etc/volinfo/policy (/dev/null for none)\n",
                                          take_policy_file,
                                          value_completion::files};

// What the policy is, in the help of both.
#define POLICY_HELP                                                            \
  "Each finding is an error, a warning or info (a file others may read).\n"    \
  "The site's policy, an INI file, may accept a code or change its\n"          \
  "severity, everywhere ([*]) or for the volumes below a path ([/PATH]),\n"    \
  "one CODE = error|warning|info|ignore a line.  What it accepts, --ignore\n"  \
  "accepts and what lies below --severity is not shown and does not count,\n"  \
  "but is counted apart (\"2 findings accepted by policy\").  A policy with\n" \
  "an error stops the run, naming its line.\n"

// Passes on to COUNTED the findings in the settings of the volume rooted
// at ROOT that count, each with its severity, and counts the others: those
// the policy or --ignore accepts and those below --severity.
class policy_filter : public finding_sink {
 public:
  policy_filter(const policy_in_force &policy, std::string root, finding_sink &counted)
      : policy_(policy), root_(std::move(root)), counted_(counted) {}

  void found(const finding &f) override;

  // What was set aside, as "2 findings accepted by policy, 1 below
  // --severity=warning"; empty when nothing was.
  std::string set_aside() const;

  unsigned accepted = 0;
  unsigned below_severity = 0;

 private:
  const policy_in_force &policy_;
  const std::string root_;
  finding_sink &counted_;
};

}  // namespace volinfo_tool
