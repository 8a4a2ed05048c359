// The settings fields of a record as plain values, to compare and print.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "volinfo.h"

namespace vinfo_test {

struct record_fields {
  std::optional<std::string> mac_codepage, volume_codepage, cnid_backend, cnid_dbpath,
      cnid_dbd_host;
  std::uint32_t volume_options = 0;
  std::uint32_t casefold = 0;
  std::int32_t adouble_version = 0;
  adouble_path_fn adouble_path = nullptr;
  std::int32_t cnid_dbd_port = 0;
  std::int32_t reserved = 0, volume_charset = 0, mac_charset = 0;

  bool operator==(const record_fields &other) const;
};

// Everything VI holds but root_path.
record_fields fields_of(const volinfo &vi);

std::ostream &operator<<(std::ostream &out, const record_fields &fields);

}  // namespace vinfo_test
