// volinfo show [--json] [--field=NAME] [--wait=SECONDS] PATH...: every field
// of the record loaded for each PATH.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/load_report.hpp"
#include "common/lock_wait.hpp"
#include "common/message_codes.hpp"
#include "common/record_fields.hpp"
#include "common/shared_options.hpp"
#include "common/show_json.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_load.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings.hpp"

namespace volinfo_tool {

namespace {

struct show_options : shared_options {
  bool show_origin = false;  // each field with the FILE:LINE that set it
  std::string field;         // empty: every field
};

int take_field(shared_options &options, const char *value) {
  std::string &field = static_cast<show_options &>(options).field;
  field = value;
  if (find_record_field(field) != nullptr) return keep_reading;
  return usage_error(
      ("--field names no field of the record; the fields are " + record_field_names()).c_str());
}

}  // namespace

const command_syntax show_syntax = {
    "show",
    {{"PATH...", 1, any_number, operand_completion::paths}},
    "load each volume's settings and print every field",
    "Load the settings of the volume that holds each PATH, register its Mac\n"
    "and volume codepages with the charset registry, and print every field\n"
    "of the volume information record, one \"name: value\" line each, then a\n"
    "\"messages:\" line for each message of the loader and the registry.\n"
    "Texts that begin or end with a space are shown in double quotes;\n"
    "control characters are shown escaped.  Records of several PATHs are\n"
    "separated by an empty line.\n",
    {format_row("text|json",
                "text (the default) or json: one array with an\n"
                "object per PATH in their order, a failed one\n"
                "included: path, ok, record (null when it could\n"
                "not be loaded) and messages\n"),
     json_row,
     {"field", 0, "NAME",
      "print only the value of field NAME (root_path,\n"
      "cnid_backend, volume_options, ...), one line per\n"
      "PATH: empty where the field is absent or the\n"
      "PATH failed, which fails the run\n",
      take_field, value_completion::record_fields},
     null_row("for --field=NAME: each value as the record\n"
              "holds it, raw and ended by a NUL byte, for names\n"
              "with any byte\n"),
     {"show-origin", 0, nullptr,
      "begin each field's line with the FILE:LINE of\n"
      "the line that set it (the one that won), or -\n"
      "when no line did; in JSON, an object \"origins\"\n",
      turn_on<&show_options::show_origin>},
     wait_row("give up when the settings file's lock is not\n"
              "granted within SECONDS (default: 5; after a\n"
              "second the process that holds it is named)\n")},
    "Exit status: 0 on success; 1 when the registry refuses a codepage (the\n"
    "record is printed all the same) or the field asked for is absent; 3\n"
    "when no volume or settings file is found, the settings cannot be read\n"
    "or the wait for the lock was given up; 2 on a usage error.\n"};

namespace {

bool is_absent(const record_field &field, const volinfo &record) {
  return field.absent != nullptr && field.absent(record);
}

// The line of VOLUME's settings file that set FIELD (the one that won when
// its key repeats), if a line did.
std::optional<unsigned> line_that_set(const loaded_volume &volume, const record_field &field) {
  const vinfo::key_row *key = key_setting(field);
  const unsigned line = key == nullptr ? 0 : volume.origins.last(key->number);
  if (line == 0) return std::nullopt;
  return line;
}

// Where FIELD of VOLUME came from: "FILE:LINE" of the line that set it, or
// an empty text when no line did.
std::string origin_of(const loaded_volume &volume, const std::string &settings_name,
                      const record_field &field) {
  const auto found = line_that_set(volume, field);
  if (!found) return {};
  return settings_name + ":" + std::to_string(*found);
}

void print_text(const loaded_volume &volume, const std::string &settings_name,
                const show_options &options) {
  const shown_record shown{volume.record, volume.volume_registered()};
  for (const record_field &field : record_fields()) {
    if (!options.field.empty() && field.name != options.field) continue;
    if (options.show_origin) {
      const std::string origin = origin_of(volume, settings_name, field);
      std::printf("%s\t", origin.empty() ? "-" : escaped(origin).c_str());
    }
    if (options.field.empty()) {
      std::printf("%s: %s\n", field.name, field.text(shown).c_str());
    } else if (options.null) {
      // The value as the record holds it, ended by a NUL byte.
      nlohmann::ordered_json value;
      field.json(shown, field.name, value);
      const nlohmann::ordered_json &raw = value[field.name];
      const std::string text = raw.is_string() ? raw.get<std::string>()
                               : raw.is_null() ? std::string()
                                               : field.text(shown);
      std::fwrite(text.c_str(), 1, text.size() + 1, stdout);
    } else {
      // One line for each PATH, empty where the field is absent, so that
      // several PATHs keep their positions.
      std::printf("%s\n", is_absent(field, volume.record) ? "" : field.text(shown).c_str());
    }
  }
  if (!options.field.empty()) return;
  for (const std::string &message : volume.shown_messages()) {
    std::printf("messages: %s\n", message.c_str());
  }
}

// One element of the output for the PATH named PATH, whatever became of
// it: its record (only the field asked for, with --field) or null when it
// could not be loaded, whether all went well, and the messages.
nlohmann::ordered_json volume_json(const char *path, const loaded_volume *volume, bool ok,
                                   const std::vector<std::string> &messages,
                                   const show_options &options,
                                   const std::string &settings_name = {}) {
  nlohmann::ordered_json entry;
  entry["path"] = path;
  entry["ok"] = ok;
  if (volume == nullptr) {
    entry["record"] = nullptr;
  } else {
    nlohmann::ordered_json record = record_json(volume->record, volume->volume_registered());
    if (options.field.empty()) {
      entry["record"] = std::move(record);
    } else {
      entry["record"] = {{options.field, record[options.field]}};
    }
  }
  entry["messages"] = messages_json(messages);
  if (options.show_origin && volume != nullptr) {
    nlohmann::ordered_json origins = nlohmann::ordered_json::object();
    for (const record_field &field : record_fields()) {
      if (!options.field.empty() && field.name != options.field) continue;
      const auto line = line_that_set(*volume, field);
      if (!line) continue;
      nlohmann::ordered_json origin;
      origin["file"] = settings_name;
      origin["line"] = *line;
      origins[field.name] = std::move(origin);
    }
    entry["origins"] = std::move(origins);
  }
  return entry;
}

int show_records(show_options &options) {
  if (options.null && options.field.empty()) return usage_error("--null goes with --field");

  int status = exit_ok;
  // JSON is always an array, one element per PATH in their order.
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < options.operands.size(); ++i) {
    const char *path = options.operands[i];
    const bool field_only = !options.field.empty();
    // What standard error says about this PATH, its JSON says too.
    const kept_messages said;
    // A PATH that could not be looked at keeps its place in the output.
    const auto not_looked_at = [&] {
      status = exit_not_looked;
      if (options.json) {
        records.push_back(volume_json(path, nullptr, false, said.messages(), options));
      } else if (field_only) {
        std::putchar(options.null ? '\0' : '\n');
      }
    };
    const std::optional<located_volume> located = locate_volume(path, vinfo::start_links::follow);
    if (!located) {
      not_looked_at();
      continue;
    }
    const loaded_volume volume = load_volume(*located, options.wait);
    if (!volume.loaded) {
      report_not_loaded(volume, *located, options.wait);
      not_looked_at();
      continue;
    }
    bool ok = volume.charsets_registered;
    std::vector<std::string> messages = volume.shown_messages();
    if (field_only && is_absent(*find_record_field(options.field), volume.record)) {
      const std::string absent = options.field + " is absent from " + located->settings_file_name();
      tool_error("%s\n", escaped(absent).c_str());
      ok = false;
    }
    if (!ok) status = std::max(status, exit_problems);
    messages.insert(messages.end(), said.messages().begin(), said.messages().end());
    if (options.json) {
      records.push_back(
          volume_json(path, &volume, ok, messages, options, located->settings_file_name()));
    } else {
      if (i > 0 && !field_only) std::putchar('\n');
      print_text(volume, located->settings_file_name(), options);
    }
  }
  if (options.json) std::puts(json_text(records).c_str());
  return status;
}

}  // namespace

const command show_command = command_of<show_options, show_records>(show_syntax);

}  // namespace volinfo_tool
