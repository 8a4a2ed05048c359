// volinfo get PATH KEY: the value of one key in effect for the volume that
// holds PATH, in the words one writes it with set, as git config --get.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/closest_keyword.hpp"
#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/option_table.hpp"
#include "common/record_fields.hpp"
#include "common/shared_options.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_load.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {

// PATH and KEY are each taken exactly once, and print_value relies on that when it indexes both
// operands unchecked. The sample keys in the help come from first_key_of_kind, so they are not
// spelled out here. The exit statuses listed must stay in step with what print_value returns.
const command_syntax get_syntax = {
    "get",
    {{"PATH", 1, 1, operand_completion::paths}, {"KEY", 1, 1, operand_completion::keys}},
    "print the value of one key in effect, as set writes it",
    "Print the value of KEY in effect for the volume that holds PATH, as the\n"
    "loader takes it from the settings file: of a key set more than once the\n"
    "line that wins, an option list's keywords in effect separated by spaces,\n"
    "the AppleDouble version by its name, a port as a number.  KEY is a key\n"
    "of the file (" +
        first_key_of_kind(vinfo::value_kind::text) + ", " +
        first_key_of_kind(vinfo::value_kind::option_list) +
        ", ...), compared exactly.  When no\n"
        "line sets it, nothing is printed.  Control characters are shown\n"
        "escaped.\n",
    {null_row("the value raw, ended by a NUL byte, for values\n"
              "with any byte\n"),
     wait_row("give up when the settings file's lock is not\n"
              "granted within SECONDS (default: 5)\n")},
    "Exit status: 0 when KEY is set; 1 when no line sets it; 2 on a usage\n"
    "error or a KEY the loader does not know; 3 when no volume or settings\n"
    "file is found, the settings cannot be read or the wait for the lock was\n"
    "given up.\n"};

namespace {

// The value of ROW's key in RECORD as set takes it, from the record's JSON.
std::string value_of(const vinfo::key_row &row, const shown_record &shown) {
  // The field's own JSON writer fills this scratch object; the cases below read either the plain
  // name or a member with _keywords or _name added. at() throws when that member is absent, so a
  // case has to match what the writer emits for its kind.
  nlohmann::ordered_json fields;
  const record_field &field = *find_record_field(row.field);
  field.json(shown, field.name, fields);
  const std::string name = field.name;
  switch (row.kind) {
    case vinfo::value_kind::option_list: {
      std::string words;
      for (const auto &keyword : fields.at(name + "_keywords")) {
        // The space goes before each word but the first: keywords a and b give "a b", with none at
        // the end.
        words += (words.empty() ? "" : " ") + keyword.get<std::string>();
      }
      return words;
    }
    case vinfo::value_kind::adouble_version: return fields.at(name + "_name").get<std::string>();
    case vinfo::value_kind::port: return std::to_string(fields.at(name).get<long long>());
    // A member that is not a string, such as a JSON null, becomes an empty text, since
    // get<std::string>() would throw on it.
    default: return fields.at(name).is_string() ? fields.at(name).get<std::string>() : "";
  }
}

int print_value(shared_options &options) {
  const char *path = options.operands[0];
  const std::string key = options.operands[1];
  // The key is checked before a volume is located, so a misspelt one ends as a usage error
  // whatever PATH is.
  const vinfo::key_row *row = find_key(key);
  if (row == nullptr) {
    const keyword_guess guess = closest_keyword(key, keywords_in(vinfo::info_options));
    tool_error("%s is no key the loader knows%s\n", escaped(key).c_str(),
               guess.keyword ? ("; did you mean " + std::string(guess.keyword) + "?").c_str() : "");
    return exit_usage;
  }
  const std::optional<located_volume> located = locate_volume(path, vinfo::start_links::follow);
  if (!located) return exit_not_looked;
  const loaded_volume volume = load_volume(*located, options.wait);
  // No settings file sets no key, as git config --get of a missing file.
  if (!volume.loaded && volume.error == ENOENT && volume.lock != lock_outcome::gave_up) {
    // A wait that was given up is kept out of this quiet answer: it goes on to report_not_loaded
    // and exit_not_looked.
    return exit_problems;
  }
  if (!volume.loaded) {
    report_not_loaded(volume, *located, options.wait);
    return exit_not_looked;
  }
  if (volume.origins.last(row->number) == 0) return exit_problems;
  const std::string value = value_of(*row, {volume.record, volume.volume_registered()});
  if (options.null) {
    // The extra byte is the terminator c_str() guarantees: a value of 4 bytes is written as 5.
    // fwrite goes by length, so a NUL inside the value does not cut it short.
    std::fwrite(value.c_str(), 1, value.size() + 1, stdout);
  } else {
    // Escaping keeps the value on one line but doubles a backslash, so this output can differ from
    // the bytes in the file.
    std::printf("%s\n", escaped(value).c_str());
  }
  return exit_ok;
}

}  // namespace

const command get_command = command_of<shared_options, print_value>(get_syntax);

}  // namespace volinfo_tool
