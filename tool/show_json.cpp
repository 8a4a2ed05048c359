#include "show_json.hpp"

#include <interfaces/charset_registry.h>

#include "escaped_text.hpp"
#include "keyword_tables.hpp"
#include "record_format.hpp"

namespace volinfo_tool {
namespace {

nlohmann::ordered_json text_or_null(const char *text) {
  if (text == nullptr) return nullptr;
  return text;
}

nlohmann::ordered_json charset_name_or_null(std::int32_t id, bool registered) {
  if (!registered || id == -1) return nullptr;
  return text_or_null(charset_name(id));
}

}  // namespace

nlohmann::ordered_json record_json(const volinfo &vi, bool volume_registered) {
  nlohmann::ordered_json record;
  record["reserved"] = vi.reserved;
  record["root_path"] = text_or_null(vi.root_path);
  record["volume_options"] = vi.volume_options;
  record["volume_options_keywords"] = keywords_of(vi.volume_options, vinfo::vol_opt_names);
  record["casefold"] = vi.casefold;
  record["casefold_keywords"] = keywords_of(vi.casefold, vinfo::vol_opt_casefold);
  record["cnid_backend"] = text_or_null(vi.cnid_backend);
  record["cnid_dbpath"] = text_or_null(vi.cnid_dbpath);
  record["volume_codepage"] = text_or_null(vi.volume_codepage);
  record["volume_charset"] = vi.volume_charset;
  record["volume_charset_name"] = charset_name_or_null(vi.volume_charset, volume_registered);
  record["mac_codepage"] = text_or_null(vi.mac_codepage);
  record["mac_charset"] = vi.mac_charset;
  record["mac_charset_name"] = charset_name_or_null(vi.mac_charset, true);
  record["adouble_version"] = vi.adouble_version;
  record["adouble_version_name"] = text_or_null(adouble_version_name(vi.adouble_version));
  record["adouble_path"] = text_or_null(adouble_path_name(vi.adouble_path));
  record["cnid_dbd_host"] = text_or_null(vi.cnid_dbd_host);
  record["cnid_dbd_port"] = vi.cnid_dbd_port;
  return record;
}

std::string json_text(const nlohmann::ordered_json &value) {
  return json_escaped(value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string json_array_element(const nlohmann::ordered_json &value) {
  std::string element = "  ";
  for (const char c : json_text(value)) {
    element += c;
    if (c == '\n') element += "  ";
  }
  return element;
}

}  // namespace volinfo_tool
