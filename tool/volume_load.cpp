/*
 * Loads a volume's settings in a fixed order: open the file, take the lock within its limit, read
 * the record, then register the codepages. Messages logged on the way are collected in the result.
 */
#include "volume_load.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "volinfo/internal.hpp"

namespace volinfo_tool {
namespace {

extern "C" void keep_message(void *context, const char *message) {
  static_cast<std::vector<std::string> *>(context)->emplace_back(message);
}

}  // namespace

// The source's record is emptied because both destructors free the texts their record points to.
loaded_volume::loaded_volume(loaded_volume &&other) noexcept
    : record(std::exchange(other.record, volinfo{})),
      loaded(other.loaded),
      charsets_registered(other.charsets_registered),
      lock(other.lock),
      holder(std::move(other.holder)),
      messages(std::move(other.messages)),
      origins(other.origins) {}

loaded_volume load_volume(const located_volume &volume, const wait_limit &limit) {
  loaded_volume result;
  result.record.root_path = strdup(volume.root().c_str());
  const std::string name = volume.settings_file_name();
  // The log holds a pointer into result, so it must be cleared before the function returns.
  volinfo_set_log(keep_message, &result.messages);
  {
    vinfo::settings_file file(
        volume.open_below_root(vinfo::settings_path, vinfo::settings_file::open_flags));
    // Declared after the file, the lock is destroyed before it. Its outcome and holder are copied
    // out before the block ends.
    bounded_shared_lock lock(name, limit);
    // The loader opens no file whose name it cannot hold whole.
    if (name.size() >= vinfo::path_buffer_size) {
      vinfo::log_file_error("error opening volinfo", name.c_str(), ENAMETOOLONG);
    } else {
      result.loaded = result.record.root_path != nullptr &&
                      vinfo::read_settings(file, name.c_str(), &result.record, lock.taker(),
                                           &result.origins) == 0;
    }
    result.lock = lock.outcome;
    result.holder = lock.holder;
  }
  // By now the file and lock objects are gone, so registering codepages does not prolong the lock.
  if (result.loaded) result.charsets_registered = vol_load_charsets(&result.record) == 0;
  volinfo_set_log(nullptr, nullptr);
  return result;
}

}  // namespace volinfo_tool
