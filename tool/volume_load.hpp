// A volume's settings loaded as the tool's commands need them: through the
// descriptors of a located volume, with a deadline on the lock's wait,
// codepages registered, and the module's messages kept in order.
#pragma once

#include <string>
#include <vector>

#include <volinfo/volinfo.h>

#include "lock_wait.hpp"
#include "volinfo/internal.hpp"
#include "volume_locator.hpp"

namespace volinfo_tool {

class loaded_volume {
 public:
  loaded_volume() = default;
  ~loaded_volume() { volinfo_free_texts(&record); }
  loaded_volume(loaded_volume &&other) noexcept;
  loaded_volume(const loaded_volume &) = delete;
  loaded_volume &operator=(const loaded_volume &) = delete;
  loaded_volume &operator=(loaded_volume &&) = delete;

  volinfo record{};
  bool loaded = false;               // opened, locked and read, as loadvolinfo returns 0
  bool charsets_registered = false;  // both codepages accepted
  lock_outcome lock = lock_outcome::failed;
  std::string holder;                 // who held the lock, when the wait was given up
  std::vector<std::string> messages;  // the module's, as it wrote them (escaped)
  // The line that set each key, read in the same pass as the record.
  vinfo::setting_lines origins;

  // Whether the volume codepage was offered to the registry (it is only
  // once the Mac codepage was accepted).
  bool volume_registered() const { return loaded && record.mac_charset != -1; }
};

// Loads the settings of VOLUME as loadvolinfo would, waiting at most LIMIT
// for the lock, and registers its codepages.
loaded_volume load_volume(const located_volume &volume, const wait_limit &limit);

}  // namespace volinfo_tool
