// check's findings in the Prometheus text exposition format, as the node
// exporter's textfile collector serves them: one metric family per fact,
// with its HELP and TYPE lines, names after the Prometheus conventions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace volinfo_tool {

struct volume_metrics {
  std::string root;
  const char *verdict;
  std::vector<unsigned> findings;  // that count, by severity: info, warning, error
  unsigned accepted;               // by the policy or --ignore
  unsigned below_severity;         // below --severity
};

struct check_metrics {
  std::vector<volume_metrics> volumes;
  std::vector<const char *> verdicts;  // every verdict word, for the families by verdict
  unsigned not_looked_at = 0;
  unsigned without_volume = 0;
  unsigned policy_sections_not_applied = 0;
  double duration_seconds = 0;
  double finished_at = 0;  // Unix time
};

// A label value as the format spells it: the name made valid UTF-8 (a byte
// that is not becomes \xHH), its controls escaped as the tool's text is,
// then the format's own escapes for the backslash, the double quote and
// the line feed, so that no name can end a line or a label.
std::string label_value(std::string_view name);

// The longest root label: the label_value of a longer root is cut after
// whole characters and ends in "..." and 16 hex digits of a hash of the
// whole name (ROOT_HASH_ROOM bytes), so that two long names stay two
// series and no volume costs the textfile more than about 2 kB, whatever
// its name.
inline constexpr std::size_t max_root_label = 160;
inline constexpr std::size_t root_hash_room = 19;
std::string root_label(std::string_view root);

// The metrics of one check.
std::string prometheus_text(const check_metrics &metrics);

}  // namespace volinfo_tool
