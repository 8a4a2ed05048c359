// The record as one JSON object, for scripts.
#pragma once

#include <volinfo/volinfo.h>
#include <nlohmann/json.hpp>

namespace volinfo_tool {

// Every field under its own name, plus "<flag word>_keywords",
// "adouble_version_name" and "<charset field>_name" beside the numbers.
// Absent texts are null.  VOLUME_REGISTERED says whether the volume
// codepage was offered to the registry at all.
nlohmann::ordered_json record_json(const volinfo &vi, bool volume_registered);

// JSON text of VALUE; bytes that are not UTF-8 become U+FFFD, and beside
// each such text member NAME stands NAME_base64 with its exact bytes.
std::string json_text(const nlohmann::ordered_json &value);

// json_text(VALUE) indented by two spaces more, as an element of an array
// printed one element at a time.
std::string json_array_element(const nlohmann::ordered_json &value);

}  // namespace volinfo_tool
