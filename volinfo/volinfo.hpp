// volinfo for C++ callers: a volume's settings as an owning object.
//
//   vinfo::volume_settings volume("/srv/share/docs", vinfo::charsets::register_them);
//   if (volume) {
//     std::string_view root = *volume.root_path();     // "/srv/share/"
//     if (auto backend = volume.cnid_backend()) use(*backend);
//   }
//
// It is a thin layer over the C interface in volinfo.h, in this header
// alone: the object owns the record's texts and releases them when it is
// destroyed.  Nothing here throws.
#ifndef VOLINFO_VOLINFO_HPP
#define VOLINFO_VOLINFO_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "volinfo.h"

namespace vinfo {

// Releases every text a record holds and clears the record.
inline void free_texts(::volinfo &vi) noexcept {
  volinfo_free_texts(&vi);
  vi = ::volinfo{};
}

// Whether a load also registers the volume's codepages.
enum class charsets { skip, register_them };

class volume_settings {
 public:
  // Loads the settings of the volume that holds PATH (loadvolinfo), then,
  // if asked and the load succeeded, registers its codepages
  // (vol_load_charsets).
  explicit volume_settings(const char *path, charsets registration = charsets::skip) noexcept {
    loaded_ = loadvolinfo(path, &vi_) == 0;
    if (loaded_ && registration == charsets::register_them) {
      registration_tried_ = true;
      charsets_registered_ = vol_load_charsets(&vi_) == 0;
    }
  }
  explicit volume_settings(const std::string &path, charsets registration = charsets::skip) noexcept
      : volume_settings(path.c_str(), registration) {}

  ~volume_settings() { free_texts(vi_); }

  volume_settings(volume_settings &&other) noexcept
      : vi_(std::exchange(other.vi_, ::volinfo{})),
        loaded_(std::exchange(other.loaded_, false)),
        registration_tried_(std::exchange(other.registration_tried_, false)),
        charsets_registered_(std::exchange(other.charsets_registered_, false)) {}

  volume_settings &operator=(volume_settings &&other) noexcept {
    if (this != &other) {
      free_texts(vi_);
      vi_ = std::exchange(other.vi_, ::volinfo{});
      loaded_ = std::exchange(other.loaded_, false);
      registration_tried_ = std::exchange(other.registration_tried_, false);
      charsets_registered_ = std::exchange(other.charsets_registered_, false);
    }
    return *this;
  }

  volume_settings(const volume_settings &) = delete;
  volume_settings &operator=(const volume_settings &) = delete;

  // True when the settings file was found, opened, locked and read.
  bool loaded() const noexcept { return loaded_; }
  explicit operator bool() const noexcept { return loaded_; }

  // True when both codepages were registered.
  bool charsets_registered() const noexcept { return charsets_registered_; }

  // Present once the root was found, also when the load failed after.
  std::optional<std::string_view> root_path() const noexcept { return text(vi_.root_path); }

  std::optional<std::string_view> mac_codepage() const noexcept { return text(vi_.mac_codepage); }
  std::optional<std::string_view> volume_codepage() const noexcept {
    return text(vi_.volume_codepage);
  }
  std::optional<std::string_view> cnid_backend() const noexcept { return text(vi_.cnid_backend); }
  std::optional<std::string_view> cnid_dbpath() const noexcept { return text(vi_.cnid_dbpath); }
  std::optional<std::string_view> cnid_dbd_host() const noexcept { return text(vi_.cnid_dbd_host); }
  std::int32_t cnid_dbd_port() const noexcept { return vi_.cnid_dbd_port; }

  std::uint32_t volume_options() const noexcept { return vi_.volume_options; }
  bool has_volume_option(std::uint32_t bit) const noexcept {
    return (vi_.volume_options & bit) == bit;
  }
  std::uint32_t casefold() const noexcept { return vi_.casefold; }

  // ADOUBLE_V1, ADOUBLE_V2 or ADOUBLE_OSX, and the path function that goes
  // with it; nothing when the file names no known version.
  std::optional<std::int32_t> adouble_version() const noexcept {
    if (vi_.adouble_version == 0) return std::nullopt;
    return vi_.adouble_version;
  }
  adouble_path_fn adouble_path() const noexcept { return vi_.adouble_path; }

  // The registry's identifiers, present when that codepage was registered.
  std::optional<std::int32_t> mac_charset() const noexcept {
    if (!registration_tried_ || vi_.mac_charset == -1) return std::nullopt;
    return vi_.mac_charset;
  }
  std::optional<std::int32_t> volume_charset() const noexcept {
    if (!charsets_registered_) return std::nullopt;
    return vi_.volume_charset;
  }

  // The record itself, for what the accessors do not cover.
  const ::volinfo &record() const noexcept { return vi_; }

 private:
  static std::optional<std::string_view> text(const char *value) noexcept {
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  }

  ::volinfo vi_{};
  bool loaded_ = false;
  bool registration_tried_ = false;
  bool charsets_registered_ = false;
};

}  // namespace vinfo

#endif
