#include "common/volume_load.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/escaped_text.hpp"
#include "common/load_report.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {
namespace {

// The module's log hook is the process's; the loads of several threads
// each keep their own messages through it.
thread_local loaded_volume *loading = nullptr;

extern "C" void keep_message(void *, const char *message) {
  if (loading == nullptr) {
    // Not from a load of the tool's: where it would have gone.
    tool_note("%s\n", message);
    return;
  }
  if (++loading->message_count <= loaded_volume::messages_kept)
    loading->messages.emplace_back(message);
}

}  // namespace

loaded_volume::loaded_volume(loaded_volume &&other) noexcept
    : record(std::exchange(other.record, volinfo{})),
      loaded(other.loaded),
      error(other.error),
      charsets_registered(other.charsets_registered),
      lock(other.lock),
      holder(std::move(other.holder)),
      messages(std::move(other.messages)),
      message_count(other.message_count),
      origins(other.origins) {}

std::vector<std::string> loaded_volume::shown_messages() const {
  std::vector<std::string> shown = messages;
  if (message_count > messages.size()) {
    shown.push_back(std::to_string(message_count - messages.size()) +
                    " more messages of the loader are not shown");
  }
  return shown;
}

loaded_volume load_volume(const located_volume &volume, const wait_limit &limit) {
  loaded_volume result;
  result.record.root_path = strdup(volume.root().c_str());
  const std::string name = volume.settings_file_name();
  static std::once_flag hook_set;
  std::call_once(hook_set, [] { volinfo_set_log(keep_message, nullptr); });
  loading = &result;
  {
    const vinfo::settings_opening opening =
        vinfo::open_settings_for_load(volume.dir(), volume.root().c_str());
    vinfo::settings_file file(opening.fd);
    bounded_shared_lock lock(name, limit);
    // The loader opens no file whose name it cannot hold whole.
    if (name.size() >= vinfo::path_buffer_size) {
      vinfo::log_file_error("error opening volinfo", name.c_str(), ENAMETOOLONG);
    } else if (!opening.said) {
      result.loaded = result.record.root_path != nullptr &&
                      vinfo::read_settings(file, name.c_str(), &result.record, lock.taker(),
                                           &result.origins) == 0;
    }
    if (!result.loaded) result.error = errno;
    result.lock = lock.outcome;
    result.holder = lock.holder;
  }
  if (result.loaded) result.charsets_registered = vol_load_charsets(&result.record) == 0;
  loading = nullptr;
  return result;
}

void report_not_loaded(const loaded_volume &volume, const located_volume &located,
                       const wait_limit &limit) {
  // One message for one failure, in the tool's words: the module's, which
  // say the same (and stay in show's JSON), give only the cause.
  if (volume.lock == lock_outcome::gave_up) {
    report_lock_given_up(located.settings_file_name(), limit, volume.holder);
    return;
  }
  const std::vector<std::string> said = volume.shown_messages();
  if (volume.error == ENOENT) {
    report_unreadable_settings(located.root(),
                               "it has no " + escaped(located.settings_file_name()));
  } else if (!said.empty()) {
    report_unreadable_settings(located.root(), said.front());
    for (std::size_t i = 1; i < said.size(); ++i) tool_note("%s\n", said[i].c_str());
  } else {
    report_unreadable_settings(
        located.root(), escaped(located.settings_file_name()) + ": " + std::strerror(volume.error));
  }
}

}  // namespace volinfo_tool
