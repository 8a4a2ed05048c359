#include "volume_load.hpp"

#include <optional>

#include "limits.hpp"
#include "settings_file.hpp"
#include "volume_root.hpp"

namespace volinfo_tool {
namespace {

extern "C" void keep_message(void *context, const char *message) {
  static_cast<std::vector<std::string> *>(context)->emplace_back(message);
}

}  // namespace

std::string settings_file_of(const char *path) {
  char name[vinfo::path_buffer_size];
  if (vinfo::volume_root_of(path, name, sizeof name) == nullptr ||
      !vinfo::append_settings_file_name(name, sizeof name)) {
    return {};
  }
  return name;
}

loaded_volume load_volume(const char *path, const wait_limit &limit,
                          const std::string &settings_name) {
  std::vector<std::string> messages;
  bool gave_up = false;
  std::optional<vinfo::volume_settings> settings;
  volinfo_set_log(keep_message, &messages);
  {
    const lock_wait_watch watch(
        [&] { return settings_name.empty() ? settings_file_of(path) : settings_name; }, limit);
    settings.emplace(path, vinfo::charsets::register_them);
    gave_up = !settings->loaded() && watch.gave_up();
  }
  volinfo_set_log(nullptr, nullptr);
  return {std::move(*settings), std::move(messages), gave_up};
}

}  // namespace volinfo_tool
