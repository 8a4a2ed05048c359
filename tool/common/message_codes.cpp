/*
 * Gives each message a stable code by matching its wording against one ordered table. message_code
 * walks the rows and stops at the first that fits, message_code_names lists the codes from the
 * same rows, and messages_json pairs each text with its code. A message whose wording changes must
 * have its row changed too, or it falls to "other".
 */
#include "common/message_codes.hpp"

#include <algorithm>

#include "common/lint_codes.hpp"

namespace volinfo_tool {
namespace {

struct message_row {
  const char *words;  // how the message begins, or with in_middle what it holds
  bool in_middle;
  const char *code;
};

// Longer beginnings before the shorter ones they start with.
const message_row message_rows[] = {
    // The module's, as its log function receives them.
    {"unknown volume information: ", false, lint_name(lint_id::unknown_key)},
    {"unknown adouble version: ", false, lint_name(lint_id::unknown_version)},
    {"error opening volinfo (", false, "settings-not-opened"},
    {"error reading volinfo (", false, "settings-not-read"},
    {"strdup: ", false, "out-of-memory"},
    {"Setting codepage ", false, "codepage-refused"},
    // The tool's, as its standard error says them.
    {"no volume found for ", false, "no-volume"},
    {"cannot access ", false, "path-not-accessible"},
    {"cannot read the settings of the volume at ", false, "settings-not-read"},
    {"cannot read ", false, "not-read"},
    {"gave up waiting ", false, "lock-given-up"},
    {" is a symbolic link, which the loader would not follow", true, "symbolic-link"},
    {" is absent from ", true, "field-absent"},
    {" more messages of the loader are not shown", true, "messages-not-shown"},
};

}  // namespace

const char *message_code(std::string_view message) {
  // The order of the rows decides between two that fit: "cannot read X is absent from Y" gets
  // "not-read", as that row stands before the in_middle ones. rfind with position 0 looks at the
  // beginning alone.
  for (const message_row &row : message_rows) {
    const bool found = row.in_middle ? message.find(row.words) != std::string_view::npos
                                     : message.rfind(row.words, 0) == 0;
    if (found) return row.code;
  }
  return "other";
}

std::vector<std::string> message_code_names() {
  std::vector<std::string> names;
  for (const message_row &row : message_rows) {
    // Two rows may share a code, as "settings-not-read" does, but the list must name it once.
    if (std::find(names.begin(), names.end(), row.code) == names.end()) names.push_back(row.code);
  }
  names.push_back("other");
  return names;
}

nlohmann::ordered_json messages_json(const std::vector<std::string> &messages) {
  // Starting from array() makes an empty list come out as [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string &message : messages) {
    list.push_back({{"code", message_code(message)}, {"text", message}});
  }
  return list;
}

}  // namespace volinfo_tool
