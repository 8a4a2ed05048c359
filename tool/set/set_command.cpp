// volinfo set [--add] [--dry-run] PATH KEY VALUE... and volinfo unset
// [--dry-run] PATH KEY [KEYWORD...]: one key of a volume's settings changed,
// every other line kept as it was.  Both read their command line by their
// rows, ask for the one change of a settings file, and say what it made.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/settings/change_report.hpp"
#include "common/settings/settings_change.hpp"
#include "common/shared_options.hpp"
#include "common/show_json.hpp"
#include "common/tool_messages.hpp"
#include "set/edit_options.hpp"

namespace volinfo_tool {

namespace {

// The rows set and unset share.
const option_row dry_run_row = {"dry-run", 'n', nullptr,
                                "print a unified diff of the change, write nothing\n",
                                turn_on<&edit_options::dry_run>};
// set and unset take these rows while their own syntax is initialised, in order of definition, so
// the rows must stay above both.
const option_row edit_format_row = format_row("text|json",
                                              "text (the default) or json: one object with\n"
                                              "file, changed and dry_run\n");
const option_row edit_wait_row = wait_row(
    "give up when the write lock is not granted in\n"
    "time (default: 5 seconds)\n");
// PATH and KEY come exactly once each and first, which is what lets wanted_by and change_key read
// them as operands 0 and 1 without a check.
const operand_row path_operand = {"PATH", 1, 1, operand_completion::paths};
const operand_row key_operand = {"KEY", 1, 1, operand_completion::keys};

}  // namespace

// VALUE is wanted at least once, so wanted_by need not expect set without words. The key names,
// versions and ranges in the help come from functions, not from text typed here.
const command_syntax set_syntax = {
    "set",
    {path_operand, key_operand, {"VALUE...", 1, any_number, operand_completion::key_values}},
    "set one key of a volume's settings, safely",
    "Set KEY in the settings of the volume that holds PATH to VALUE: one line\n"
    "KEY:VALUE where its first line was (its other lines removed), or at the\n"
    "end; every other line stays as it was.  For " +
        option_list_keys() +
        "\n"
        "the VALUEs are keywords, written each with the space it needs; --add\n"
        "adds them to those in effect instead.  The line is checked first and\n"
        "refused when volinfo lint would report anything in it: control\n"
        "characters, " +
        keys_of_kind(vinfo::value_kind::adouble_version) + " other than " +
        adouble_version_names() + ",\n" + numbers_outside_ranges() +
        ", unknown keys or keywords, keywords that\n"
        "contradict each other, codepages the charset registry refuses.\n"
        "\n"
        "The change waits for loads and other writers (the settings file's write\n"
        "lock) and replaces the file at once by a new one, with the same owner,\n"
        "group and mode; a missing settings file is made, its owner's alone.\n"
        "Then standard error says FILE: changed, FILE: unchanged (it already\n"
        "said so) or, for a dry run, FILE: would change.\n",
    {{"add", 'a', nullptr, "add keywords to an option list\n", turn_on<&edit_options::add>},
     dry_run_row,
     edit_format_row,
     json_row,
     quiet_row,
     edit_wait_row},
    "Exit status: 0 when the key is set (changed or already so), and for a\n"
    "dry run when the file already says so; 1 when it would change;\n"
    "2 on a usage error or a refused value; 3 when the file could not be\n"
    "changed (the wait for its lock given up) or no volume is found.\n"};

// KEYWORD may be missing: with no words the whole key goes. There is no row for --add, so
// options.add stays false here; the last entry gives --add its own answer.
const command_syntax unset_syntax = {
    "unset",
    {path_operand, key_operand, {"[KEYWORD...]", 0, any_number, operand_completion::key_values}},
    "remove a key, or keywords of an option list",
    "Remove KEY's lines from the settings of the volume that holds PATH, or,\n"
    "with KEYWORDs, remove those from the option list " +
        option_list_keys(" or ") +
        ".\n"
        "Every other line stays as it was; the change is made, and said, as\n"
        "volinfo set makes and says it.  Any KEY written in the file can be\n"
        "removed, known or not.  A known KEY or KEYWORD already absent leaves\n"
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

// What set or unset asks for, read from OPTIONS: the key, the words after
// it and the kind of change; nothing after a usage message.
std::optional<wanted_change> wanted_by(const edit_options &options, bool removes) {
  // Starts from the plain kind, which the tests below may narrow. For the operands PATH KEY A B
  // the key is KEY and the words are A and B; with PATH KEY alone the word list is empty.
  wanted_change wanted{removes ? change_kind::remove_key : change_kind::set_value,
                       options.operands[1],
                       {options.operands.begin() + 2, options.operands.end()}};
  // A key without a keyword table is a plain one, which set gives a single value.
  const bool option_list = keywords_of(wanted.key) != nullptr;
  const auto refused = [](const std::string &words) -> std::optional<wanted_change> {
    usage_error(words.c_str());
    return std::nullopt;
  };
  if (removes && !wanted.words.empty()) {
    // A plain key has no keywords to take out, so words after it are refused rather than read as a
    // request to remove the key.
    if (!option_list) return refused("KEYWORDs are for " + option_list_keys());
    wanted.kind = change_kind::remove_keywords;
  }
  if (options.add) {
    if (!option_list) return refused("--add is for " + option_list_keys());
    wanted.kind = change_kind::add_keywords;
  }
  // An unquoted value with a space arrives as several words: My Disk makes two and is refused,
  // while an option list takes any number.
  if (!removes && !option_list && wanted.words.size() != 1) {
    return refused("set takes one VALUE for this key");
  }
  return wanted;
}

// Makes the change set or unset asks for and says what became of it, in
// words on standard error or as one JSON object; the exit status: with
// --dry-run 1 when the file would change, else 0 either way.
int change_key(const edit_options &options, bool removes) {
  const std::optional<wanted_change> wanted = wanted_by(options, removes);
  // The usage message is already out, and no change of the settings has been asked for yet.
  if (!wanted) return exit_usage;
  // The second flag is false with --json or --quiet, the same options that hold back the note
  // below.
  const change_result result =
      change_volume_settings(options.operands[0], *wanted,
                             {options.dry_run, !options.json && !options.quiet, options.wait});
  // Neither of these two outcomes prints anything here, so --json gives no object for a refused or
  // failed change.
  switch (result.outcome) {
    case change_outcome::refused: return exit_usage;
    case change_outcome::failed: return exit_not_looked;
    default: break;
  }
  // Tested before quiet: with both options the object is still printed.
  if (options.json) {
    std::printf("%s\n",
                json_text(change_json(result.outcome, result.file, options.dry_run)).c_str());
  } else if (!options.quiet) {
    tool_note("%s: %s\n", escaped(result.file).c_str(),
              change_word(result.outcome, options.dry_run));
  }
  // Only a dry run that finds a change gives exit_problems. The same change really made gives
  // exit_ok, as does a file that already said so.
  return options.dry_run && result.outcome == change_outcome::changed ? exit_problems : exit_ok;
}

// set and unset differ only in the flag passed here; command_of takes a function of the options
// alone, so each needs its own.
int set_key(edit_options &options) {
  return change_key(options, false);
}

int unset_key(edit_options &options) {
  return change_key(options, true);
}

}  // namespace

const command set_command = command_of<edit_options, set_key>(set_syntax);
const command unset_command = command_of<edit_options, unset_key>(unset_syntax);

}  // namespace volinfo_tool
