// A volume's settings loaded as the tool's commands need them: through the
// descriptors of a located volume, with a deadline on the lock's wait,
// codepages registered, and the module's messages kept in order.
#pragma once

#include <string>
#include <vector>

#include <volinfo/volinfo.h>

#include "common/lock_wait.hpp"
#include "common/volume_locator.hpp"
#include "volinfo/tool_settings.hpp"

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
  int error = 0;                     // why not, as loadvolinfo's errno
  bool charsets_registered = false;  // both codepages accepted
  lock_outcome lock = lock_outcome::failed;
  std::string holder;  // who held the lock, when the wait was given up
  // The module's messages, as it wrote them (escaped): the first
  // messages_kept of them, and how many there were.
  static constexpr unsigned messages_kept = 100;
  std::vector<std::string> messages;
  unsigned message_count = 0;
  // The line that set each key, read in the same pass as the record.
  vinfo::setting_lines origins;

  // The messages kept, and when there were more, a last one that says
  // how many are not shown.
  std::vector<std::string> shown_messages() const;

  // Whether the volume codepage was offered to the registry (it is only
  // once the Mac codepage was accepted).
  bool volume_registered() const { return loaded && record.mac_charset != -1; }
};

// Loads the settings of VOLUME as loadvolinfo would, waiting at most LIMIT
// for the lock, and registers its codepages.  Threads may load at once:
// the module's messages go, through its log hook (set once, for the
// process), to the load of the thread that wrote them.
loaded_volume load_volume(const located_volume &volume, const wait_limit &limit);

// Says why VOLUME, located as LOCATED, could not be loaded within LIMIT:
// the module's messages, then the lock given up on or the settings that
// could not be read.
void report_not_loaded(const loaded_volume &volume, const located_volume &located,
                       const wait_limit &limit);

}  // namespace volinfo_tool
