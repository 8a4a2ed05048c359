// How a writer says what became of its change, alike for set, unset and
// lint --fix: one word for people, one object for scripts.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/settings/settings_change.hpp"

namespace volinfo_tool {

// "changed", "unchanged" or, for a dry run, "would change".
const char *change_word(change_outcome outcome, bool dry_run);

// {"file": FILE, "changed": ..., "dry_run": ...}.
nlohmann::ordered_json change_json(change_outcome outcome, const std::string &file, bool dry_run);

}  // namespace volinfo_tool
