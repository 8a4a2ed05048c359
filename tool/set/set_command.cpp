// volinfo set [--add] [--dry-run] PATH KEY VALUE... and volinfo unset
// [--dry-run] PATH KEY [KEYWORD...]: one key of a volume's settings changed,
// every other line kept as it was.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/closest_keyword.hpp"
#include "common/commands.hpp"
#include "common/edit/change_report.hpp"
#include "common/edit/settings_edit.hpp"
#include "common/edit/settings_writer.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/lint/settings_lint.hpp"
#include "common/load_report.hpp"
#include "common/shared_options.hpp"
#include "common/show_json.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {

namespace {

// The rows set and unset share.
const option_row dry_run_row = {"dry-run", 'n', nullptr,
                                "print a unified diff of the change, write nothing\n", 'n'};
const option_row edit_format_row = format_row("text|json",
                                              "text (the default) or json: one object with\n"
                                              "file, changed and dry_run\n");
const option_row edit_wait_row = wait_row(
    "give up when the write lock is not granted in\n"
    "time (default: 5 seconds)\n");

}  // namespace

const command_syntax set_syntax = {
    "set",
    "PATH KEY VALUE...",
    "set one key of a volume's settings, safely",
    "Set KEY in the settings of the volume that holds PATH to VALUE: one line\n"
    "KEY:VALUE where its first line was (its other lines removed), or at the\n"
    "end; every other line stays as it was.  For VOLUME_OPTS and VOLCASEFOLD\n"
    "the VALUEs are keywords, written each with the space it needs; --add\n"
    "adds them to those in effect instead.  The line is checked first and\n"
    "refused when volinfo lint would report anything in it: control\n"
    "characters, ADOUBLE_VER other than v1, v2 or osx, CNIDDBDPORT outside\n"
    "1..65535, unknown keys or keywords, keywords that contradict each other,\n"
    "codepages the charset registry refuses.\n"
    "\n"
    "The change waits for loads and other writers (the settings file's write\n"
    "lock) and replaces the file at once by a new one, with the same owner,\n"
    "group and mode; a missing settings file is made, its owner's alone.\n"
    "Then standard error says FILE: changed, FILE: unchanged (it already\n"
    "said so) or, for a dry run, FILE: would change.\n",
    {{"add", 'a', nullptr, "add keywords to an option list\n", 'a'},
     dry_run_row,
     edit_format_row,
     json_row,
     quiet_row,
     edit_wait_row},
    "Exit status: 0 when the key is set (changed or already so), and for a\n"
    "dry run when the file already says so; 1 when it would change;\n"
    "2 on a usage error or a refused value; 3 when the file could not be\n"
    "changed (the wait for its lock given up) or no volume is found.\n"};

const command_syntax unset_syntax = {
    "unset",
    "PATH KEY [KEYWORD...]",
    "remove a key, or keywords of an option list",
    "Remove KEY's lines from the settings of the volume that holds PATH, or,\n"
    "with KEYWORDs, remove those from the option list VOLUME_OPTS or\n"
    "VOLCASEFOLD.  Every other line stays as it was; the change is made, and\n"
    "said, as volinfo set makes and says it.  Any KEY written in the file can\n"
    "be removed, known or not.  A known KEY or KEYWORD already absent leaves\n"
    "the file unchanged; an unknown KEY not written there, or an unknown\n"
    "KEYWORD, is refused (most likely a typo): nothing changes, and the\n"
    "closest one is named.\n",
    {dry_run_row, edit_format_row, json_row, quiet_row, edit_wait_row},
    "Exit status: 0 when the lines are removed or already absent; 1 when a\n"
    "dry run finds that the file would change; 2 on a usage error or an\n"
    "unknown KEY or KEYWORD that is not there; 3 when the file could not be\n"
    "changed or no volume is found.\n",
    {{"add", "--add is for set: unset removes keywords by naming them"}}};

namespace {

struct edit_options : shared_options {
  bool add = false;
  bool dry_run = false;
};

// Reads the options of set or unset, by SYNTAX: keep_reading, or the exit
// status to end with.
int read_edit_options(int argc, char **argv, const command_syntax &syntax, edit_options &options) {
  return read_options(argc, argv, syntax, [&](int id, const char *value) {
    switch (id) {
      case 'a': options.add = true; return keep_reading;
      case 'n': options.dry_run = true; return keep_reading;
      default: return reading_status(take_shared_option(id, value, options));
    }
  });
}

// Says whether the change of FILE was made (or, with --dry-run, would
// be), in words on standard error or as one JSON object; the exit status:
// with --dry-run 1 when the file would change, else 0 either way.
int report_change(rewrite_outcome outcome, const std::string &file, const edit_options &options) {
  if (outcome == rewrite_outcome::failed) return exit_not_looked;
  if (options.json) {
    std::printf("%s\n", json_text(change_json(outcome, file, options.dry_run)).c_str());
  } else if (!options.quiet) {
    tool_note("%s: %s\n", escaped(file).c_str(), change_word(outcome, options.dry_run));
  }
  return options.dry_run && outcome == rewrite_outcome::changed ? exit_problems : exit_ok;
}

// Applies CHANGE to the settings of the volume that holds PATH.  SHOWN
// receives the settings file's name before CHANGE is called.
rewrite_outcome change_settings(const char *path, const settings_change &change,
                                const edit_options &options, bool create, std::string &shown) {
  const std::optional<located_volume> volume = locate_volume(path, vinfo::start_links::refuse);
  if (!volume) return rewrite_outcome::failed;
  shown = volume->settings_file_name();
  const vinfo::descriptor dir(open_settings_dir_for_writing(*volume));
  if (dir.get() < 0) return rewrite_outcome::failed;
  const rewrite_options rewrite{options.dry_run, create, options.wait,
                                !options.json && !options.quiet};
  const rewrite_outcome outcome =
      rewrite_file(dir.get(), vinfo::settings_name, volume->settings_file_name(), change, rewrite);
  return outcome;
}

// Whether set may write KEY with VALUE: the line it makes is one in which
// the lint finds nothing.  Otherwise each finding is said.
bool writes_sound_line(const std::string &key, const std::string &value) {
  const std::vector<finding> findings = lint_written_lines(key + ":" + value + "\n");
  for (const finding &found : findings) {
    tool_error("cannot set %s: %s (%s); %s\n", escaped(key).c_str(), escaped(found.message).c_str(),
               found.code.c_str(), escaped(found.hint).c_str());
  }
  return findings.empty();
}

void note_dropped(const std::string &key, const std::vector<std::string> &dropped) {
  for (const std::string &word : dropped) {
    tool_progress("%s had %s written, which took no effect; it is left out\n", key.c_str(),
                  escaped(word).c_str());
  }
}

}  // namespace

int run_set(int argc, char **argv) {
  edit_options options;
  const int read = read_edit_options(argc, argv, set_syntax, options);
  if (read != keep_reading) return read;
  const int first = optind;
  if (argc - first < 3) return usage_error("set needs a PATH, a KEY and a VALUE");
  const char *path = argv[first];
  const std::string key = argv[first + 1];
  std::vector<std::string> values(argv + first + 2, argv + argc);
  const vinfo::flag_row *table = find_key(key) != nullptr ? find_key(key)->keywords : nullptr;
  if (options.add && table == nullptr)
    return usage_error("--add is for VOLUME_OPTS and VOLCASEFOLD");
  if (table == nullptr && values.size() != 1)
    return usage_error("set takes one VALUE for this key");

  std::string joined;
  for (const std::string &value : values) joined += (joined.empty() ? "" : " ") + value;
  // An option list is written with each keyword once, each with its space.
  const auto written_value = [&](std::vector<std::string> keywords) {
    for (const std::string &word : option_words(joined)) {
      if (!word.empty() && std::find(keywords.begin(), keywords.end(), word) == keywords.end()) {
        keywords.push_back(word);
      }
    }
    return option_list(keywords);
  };
  if (!writes_sound_line(key, table == nullptr ? joined : written_value({}))) return exit_usage;
  bool refused = false;
  const settings_change change = [&](const std::string &content,
                                     bool) -> std::optional<std::string> {
    if (table == nullptr) return with_key_set(content, key, joined);
    std::vector<std::string> dropped;
    std::vector<std::string> in_effect = keywords_in_effect(content, key, table, dropped);
    if (!options.add) {
      // The same keywords in another order are the same setting, as the
      // loader takes it: the file is left as it is.
      std::vector<std::string> wanted = option_words(written_value({}));
      wanted.erase(std::remove(wanted.begin(), wanted.end(), ""), wanted.end());
      std::sort(wanted.begin(), wanted.end());
      std::sort(in_effect.begin(), in_effect.end());
      if (dropped.empty() && wanted == in_effect && !wanted.empty()) return content;
    }
    std::vector<std::string> keywords =
        options.add ? std::move(in_effect) : std::vector<std::string>();
    if (options.add) note_dropped(key, dropped);
    const std::string value = written_value(std::move(keywords));
    // Keywords in effect and added ones may contradict each other.
    if (options.add && !writes_sound_line(key, value)) {
      refused = true;
      return std::nullopt;
    }
    return with_key_set(content, key, value);
  };
  std::string shown;
  const rewrite_outcome outcome = change_settings(path, change, options, true, shown);
  return refused ? exit_usage : report_change(outcome, shown, options);
}

int run_unset(int argc, char **argv) {
  edit_options options;
  const int read = read_edit_options(argc, argv, unset_syntax, options);
  if (read != keep_reading) return read;
  const int first = optind;
  if (argc - first < 2) return usage_error("unset needs a PATH and a KEY");
  const char *path = argv[first];
  const std::string key = argv[first + 1];
  const std::vector<std::string> removed(argv + first + 2, argv + argc);
  const vinfo::flag_row *table = find_key(key) != nullptr ? find_key(key)->keywords : nullptr;
  if (!removed.empty() && table == nullptr) {
    return usage_error("KEYWORDs are for VOLUME_OPTS and VOLCASEFOLD");
  }
  // Asking to remove what no file could hold is a mistake (a typo, most
  // likely) that must not pass for success: the setting the user meant
  // stays.  A known key or keyword that is already absent is the state
  // asked for, as the second run of a "state: absent" task finds it.
  bool nothing_to_unset = false;
  const auto is_keyword = [table](const std::string &word) {
    for (const vinfo::flag_row *row = table; row != nullptr && row->keyword != nullptr; ++row) {
      if (word == row->keyword) return true;
    }
    return false;
  };
  const auto refuse = [&](const std::string &shown, const std::string &what,
                          const std::vector<std::string> &present) {
    std::vector<const char *> candidates;
    for (const std::string &candidate : present) candidates.push_back(candidate.c_str());
    const keyword_guess guess = closest_keyword(what, candidates);
    tool_error("%s has no %s%s%s\n", escaped(shown).c_str(), escaped(what).c_str(),
               removed.empty() ? "" : " in effect",
               guess.keyword ? ("; did you mean " + escaped(guess.keyword) + "?").c_str() : "");
    nothing_to_unset = true;
  };
  std::string shown;
  // Without create, the writer reports a missing file itself and never
  // calls the change for it.
  const settings_change change = [&](const std::string &content,
                                     bool) -> std::optional<std::string> {
    const std::vector<std::string> keys = keys_written(content);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      const auto unknown = std::find_if_not(removed.begin(), removed.end(), is_keyword);
      if (find_key(key) != nullptr && unknown == removed.end()) return content;
      if (unknown != removed.end()) {
        refuse(shown, *unknown, {});
      } else {
        refuse(shown, key, keys);
      }
      return std::nullopt;
    }
    if (removed.empty()) return with_key_removed(content, key);
    std::vector<std::string> dropped;
    std::vector<std::string> keywords = keywords_in_effect(content, key, table, dropped);
    note_dropped(key, dropped);
    for (const std::string &word : removed) {
      if (std::find(keywords.begin(), keywords.end(), word) == keywords.end() &&
          !is_keyword(word)) {
        refuse(shown, word, keywords);
        return std::nullopt;
      }
    }
    if (std::none_of(removed.begin(), removed.end(), [&](const std::string &word) {
          return std::find(keywords.begin(), keywords.end(), word) != keywords.end();
        })) {
      return content;
    }
    for (const std::string &word : removed) {
      keywords.erase(std::remove(keywords.begin(), keywords.end(), word), keywords.end());
    }
    return with_key_set(content, key, option_list(keywords));
  };
  const rewrite_outcome outcome = change_settings(path, change, options, false, shown);
  // Nothing to remove is refused, as a value set refuses: the exit status
  // 1 is --dry-run's "would change".
  return nothing_to_unset ? exit_usage : report_change(outcome, shown, options);
}

}  // namespace volinfo_tool
