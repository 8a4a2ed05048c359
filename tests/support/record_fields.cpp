/*
 * Turns a record into values that own copies of its texts, so that they can be compared and
 * printed after the record's texts are freed. fields_of does the copying, equality goes through a
 * tuple of references, and printing names each field. All of them keep an absent text apart from
 * an empty one.
 */
#include "record_fields.hpp"

#include <tuple>

namespace vinfo_test {
namespace {

// Null becomes nullopt, which never equals a present text, not even "".
std::optional<std::string> text(const char *value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

auto as_tuple(const record_fields &f) {
  // The tuple only refers to f, so it must not outlive it. A field missing from this list would be
  // ignored by operator==.
  return std::tie(f.mac_codepage, f.volume_codepage, f.cnid_backend, f.cnid_dbpath, f.cnid_dbd_host,
                  f.volume_options, f.casefold, f.adouble_version, f.adouble_path, f.cnid_dbd_port,
                  f.reserved, f.volume_charset, f.mac_charset);
}

void print_text(std::ostream &out, const char *name, const std::optional<std::string> &value) {
  out << ' ' << name << '=';
  if (value) {
    out << '"' << *value << '"';
  } else {
    out << "absent";
  }
}

}  // namespace

bool record_fields::operator==(const record_fields &other) const {
  return as_tuple(*this) == as_tuple(other);
}

record_fields fields_of(const volinfo &vi) {
  record_fields f;
  f.mac_codepage = text(vi.mac_codepage);
  f.volume_codepage = text(vi.volume_codepage);
  f.cnid_backend = text(vi.cnid_backend);
  f.cnid_dbpath = text(vi.cnid_dbpath);
  f.cnid_dbd_host = text(vi.cnid_dbd_host);
  f.volume_options = vi.volume_options;
  f.casefold = vi.casefold;
  f.adouble_version = vi.adouble_version;
  f.adouble_path = vi.adouble_path;
  f.cnid_dbd_port = vi.cnid_dbd_port;
  f.reserved = vi.reserved;
  f.volume_charset = vi.volume_charset;
  f.mac_charset = vi.mac_charset;
  return f;
}

std::ostream &operator<<(std::ostream &out, const record_fields &f) {
  out << '{';
  print_text(out, "mac_codepage", f.mac_codepage);
  print_text(out, "volume_codepage", f.volume_codepage);
  print_text(out, "cnid_backend", f.cnid_backend);
  print_text(out, "cnid_dbpath", f.cnid_dbpath);
  print_text(out, "cnid_dbd_host", f.cnid_dbd_host);
  // std::hex stays set on the stream, so std::dec must come before the port: 4700 would otherwise
  // print as 125c.
  out << std::hex << " volume_options=0x" << f.volume_options << " casefold=0x" << f.casefold
      << " adouble_version=0x" << f.adouble_version << std::dec << " adouble_path="
      << (f.adouble_path == nullptr       ? "absent"
          : f.adouble_path == ad_path     ? "ad_path"
          : f.adouble_path == ad_path_osx ? "ad_path_osx"
                                          : "other")
      << " cnid_dbd_port=" << f.cnid_dbd_port << " reserved=" << f.reserved
      << " volume_charset=" << f.volume_charset << " mac_charset=" << f.mac_charset << " }";
  return out;
}

}  // namespace vinfo_test
