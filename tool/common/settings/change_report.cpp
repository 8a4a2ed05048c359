/*
 * Words a writer's outcome for people and for scripts.
 */
#include "common/settings/change_report.hpp"

namespace volinfo_tool {

const char *change_word(change_outcome outcome, bool dry_run) {
  // A refused or failed change also reads "unchanged", dry run or not, so callers must report
  // those themselves.
  if (outcome != change_outcome::changed) return "unchanged";
  return dry_run ? "would change" : "changed";
}

nlohmann::ordered_json change_json(change_outcome outcome, const std::string &file, bool dry_run) {
  nlohmann::ordered_json entry;
  entry["file"] = file;
  entry["changed"] = outcome == change_outcome::changed;
  entry["dry_run"] = dry_run;
  return entry;
}

}  // namespace volinfo_tool
