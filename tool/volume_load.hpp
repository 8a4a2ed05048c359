// A volume's settings loaded as the tool's commands need them: codepages
// registered, the module's messages kept in order, and the wait for the
// settings file's lock watched.
#pragma once

#include <string>
#include <vector>

#include <volinfo/volinfo.hpp>

#include "lock_wait.hpp"

namespace volinfo_tool {

struct loaded_volume {
  vinfo::volume_settings settings;
  std::vector<std::string> messages;  // the module's, as it wrote them
  bool gave_up_waiting = false;       // the lock's wait passed its limit
  // Whether the volume codepage was offered to the registry (it is only
  // once the Mac codepage was accepted).
  bool volume_registered() const { return settings.mac_charset().has_value(); }
};

// Loads the volume that holds PATH and registers its codepages.  SETTINGS
// names the volume's settings file when the caller knows it already (for
// the notice about a lock that is held), else it is looked up.
loaded_volume load_volume(const char *path, const wait_limit &limit,
                          const std::string &settings = {});

// The settings file of the volume that holds PATH, or an empty text.
std::string settings_file_of(const char *path);

}  // namespace volinfo_tool
