// The messages of the module and of the tool as JSON gives them: each with
// a stable code beside its text, so that a script can tell one kind from
// another without matching words that may be reworded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace volinfo_tool {

// The code of MESSAGE, one of message_code_names; "other" for a message
// no row of the table knows.
const char *message_code(std::string_view message);

// Every code message_code gives, for the schema's enumeration.
std::vector<std::string> message_code_names();

// MESSAGES as a JSON array of {"code", "text"} objects.
nlohmann::ordered_json messages_json(const std::vector<std::string> &messages);

}  // namespace volinfo_tool
