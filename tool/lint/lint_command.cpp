// volinfo lint [--format=text|json] [--ignore=CODES] [--wait=SECONDS]
// PATH|FILE|-...: the traps in settings files.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/colour.hpp"
#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/key_table.hpp"
#include "common/lint_codes.hpp"
#include "common/load_report.hpp"
#include "common/lock_wait.hpp"
#include "common/message_codes.hpp"
#include "common/policy/finding_policy.hpp"
#include "common/settings/change_report.hpp"
#include "common/settings/finding_json.hpp"
#include "common/settings/settings_change.hpp"
#include "common/settings/settings_edit.hpp"
#include "common/settings/settings_lint.hpp"
#include "common/shared_options.hpp"
#include "common/show_json.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {

namespace {

struct lint_options : policy_options {
  bool fix = false;
  bool unsafe_fixes = false;  // also the fixes that change the record
  bool dry_run = false;
  bool colour = false;              // what colour_asked comes to
  std::vector<const char *> files;  // --file, each checked as it is
};

}  // namespace

const command_syntax lint_syntax = {
    "lint",
    {{"[PATH|-]...", 0, any_number, operand_completion::paths}},
    "explain what in a settings file does not take effect",
    "Check settings files for what the loader passes over in silence:\n"
    "unknown keys and keywords, option lists whose last keyword lacks its\n"
    "space, CR LF line ends, long lines, repeated keys,\n" +
        numbers_outside_ranges() +
        ", codepages the charset registry refuses,\n"
        "and more.  A PATH\n"
        "stands for the settings file of the volume that holds it, as for every\n"
        "command; a file is checked as it is (a draft of any name) only when\n"
        "named by --file=FILE, so that no other file is ever read as settings;\n"
        "\"-\" reads standard input.  Each finding is one line FILE:LINE:\n"
        "SEVERITY: MESSAGE [CODE], followed by a FILE:LINE: note: line with a\n"
        "hint of the fix; at most 100 findings of one code are shown per file,\n"
        "then how many more there were.  A summary line per file goes to\n"
        "standard error.\n" POLICY_HELP
        "A volume's settings get the sections of its root's path; a file named\n"
        "by --file or read from standard input gets [*] alone.\n"
        "\n"
        "With --fix the fixes whose meaning is certain are made first, each said\n"
        "in a FILE:LINE: fixed: line: empty keywords removed, repeated keys\n"
        "merged into the line that wins.  A fix that would change the record the\n"
        "server gets (a CR LF line end whose CR the value keeps, the missing\n"
        "space after an option list's last keyword, a key or keyword that\n"
        "differs from a known one only in letter case) is offered in a\n"
        "FILE:LINE: note: line and made only with --unsafe-fixes too.  The file\n"
        "is changed as volinfo set changes it, and FILE: changed or FILE:\n"
        "unchanged said; what remains is reported as before.\n"
        "--dry-run prints a unified diff instead, says each fix as FILE:LINE:\n"
        "would fix: and the file as FILE: would change, and what would remain.\n",
    {format_row("text|json",
                "text (the default) or json, one array of\n"
                "findings (and of what could not be read)\n"),
     json_row,
     ignore_row,
     severity_row,
     policy_row,
     {"file", 0, "FILE", "check FILE itself as a settings file\n", add_value<&lint_options::files>,
      value_completion::files},
     {"fix", 0, nullptr,
      "make the certain fixes that leave the record as\n"
      "it was, then report what remains\n",
      turn_on<&lint_options::fix>},
     {"unsafe-fixes", 0, nullptr,
      "make the fixes that change the record too (a\n"
      "key or keyword in other letters, a missing\n"
      "space, a CR kept in a value); goes with --fix\n",
      turn_on<&lint_options::unsafe_fixes>},
     {"dry-run", 'n', nullptr, "print the diff of --fix and change nothing\n",
      turn_on<&lint_options::dry_run>},
     wait_row("give up when the lock is not granted in time\n"
              "(default: 5 seconds)\n"),
     colour_row("colour the severities: auto (on a terminal,\n"
                "unless NO_COLOR is set), always or never\n"),
     quiet_row},
    "Exit status: 0 when every file is clean, 1 when there are findings\n"
    "that count (after --fix those that remain; after a dry run also a file\n"
    "that would change), 3 when no settings file is found, it cannot be\n"
    "read, --fix cannot change it, or a wait was given up; 2 on a usage\n"
    "error or an error in the policy.\n"};

namespace {

constexpr unsigned shown_per_code = 100;

// Prints ENTRY as the next element of the one JSON array of the run.
void print_json_element(const nlohmann::ordered_json &entry, bool &first_json) {
  std::fputs(first_json ? "\n" : ",\n", stdout);
  first_json = false;
  std::fputs(json_array_element(entry).c_str(), stdout);
}

// Prints findings as they come, at most shown_per_code of each code.
class finding_printer : public finding_sink {
 public:
  finding_printer(std::string file, const lint_options &options, bool &first_json)
      : file_(std::move(file)),
        shown_file_(escaped(file_)),
        options_(options),
        first_json_(first_json) {}

  void found(const finding &f) override {
    ++total_;
    if (++per_code_[f.code] > shown_per_code) return;
    print(f.line, severity_name(f.severity), f.code, f.message, f.hint);
  }

  // A fix that comes up: made (with --dry-run, one that would be) when it
  // leaves the record as it was, or with --unsafe-fixes; otherwise only
  // offered, as a note.  Whether it is made.
  bool fixed(const applied_fix &fix) {
    const bool made = fix.field.empty() || options_.unsafe_fixes;
    if (++per_code_["fix"] > shown_per_code) return made;
    if (!made) {
      print(fix.line, "note", "fix", fix.what,
            "would change " + fix.field + " of the record the server gets: made only with " +
                "--unsafe-fixes");
      return false;
    }
    print(fix.line, options_.dry_run ? "would-fix" : "fixed", "fix", fix.what,
          fix.field.empty() ? "the record stays as it was"
                            : (options_.dry_run ? "would change " : "changes ") + fix.field);
    return true;
  }

  // The lines for the findings left out; the number of findings.
  unsigned finish() {
    for (const auto &[code, count] : per_code_) {
      if (count <= shown_per_code) continue;
      if (code == "fix") {
        print(0, "note", code, std::to_string(count - shown_per_code) + " more fixes are not shown",
              "the fixed file shows them all");
        continue;
      }
      print(0, "note", code,
            std::to_string(count - shown_per_code) + " more " + code + " findings are not shown",
            "fix the ones shown and run the lint again");
    }
    return total_;
  }

 private:
  void print(unsigned line, const char *severity, const std::string &code,
             const std::string &message, const std::string &hint) {
    if (options_.json) {
      print_json_element(finding_json(file_, line, severity, code, message, hint), first_json_);
      return;
    }
    const std::string where = line == 0 ? shown_file_ : shown_file_ + ":" + std::to_string(line);
    const bool colour = options_.colour;
    if (std::strcmp(severity, "fixed") == 0 || std::strcmp(severity, "would-fix") == 0) {
      const char *word = severity[0] == 'f' ? "fixed" : "would fix";
      std::printf("%s: %s: %s (%s)\n", where.c_str(), painted(word, colour_good, colour).c_str(),
                  escaped(message).c_str(), escaped(hint).c_str());
      return;
    }
    const char *severity_colour = std::strcmp(severity, "error") == 0     ? colour_bad
                                  : std::strcmp(severity, "warning") == 0 ? colour_warning
                                                                          : colour_note;
    std::printf("%s: %s: %s [%s]\n", where.c_str(),
                painted(severity, severity_colour, colour).c_str(), escaped(message).c_str(),
                code.c_str());
    std::printf("%s: %s: %s\n", where.c_str(), painted("note", colour_note, colour).c_str(),
                escaped(hint).c_str());
  }

  const std::string file_;
  const std::string shown_file_;
  const lint_options &options_;
  bool &first_json_;
  unsigned total_ = 0;
  std::map<std::string, unsigned> per_code_;
};

// What one argument of lint stands for: a FILE, standard input, or the
// settings file of a volume, opened once.
struct lint_target {
  std::string shown;  // its name in findings and messages
  vinfo::descriptor file;
  bool from_stdin = false;
  std::optional<located_volume> volume;
};

// The target ARGUMENT stands for, or nothing after a message; LINKS says
// whether a volume's PATH may pass through symbolic links.
std::optional<lint_target> target_for(const char *argument, bool is_file,
                                      vinfo::start_links links) {
  lint_target target;
  if (std::strcmp(argument, "-") == 0) {
    target.shown = "(standard input)";
    target.file.reset(dup(STDIN_FILENO));
    target.from_stdin = true;
    return target;
  }
  // A file named by --file is linted as it is, and nothing else is: any
  // other PATH stands for the volume that holds it, as for every command,
  // so that a stray document is never read as settings.
  if (is_file) {
    vinfo::descriptor file(open(argument, vinfo::settings_file::open_flags));
    struct stat status {};
    if (file.get() >= 0 && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode)) {
      target.shown = argument;
      target.file = std::move(file);
      return target;
    }
    if (file.get() < 0 && errno == ELOOP && stat(argument, &status) == 0 &&
        S_ISREG(status.st_mode)) {
      tool_error(
          "%s is a symbolic link, which the loader would not follow; lint the "
          "file it leads to by its own name\n",
          escaped(argument).c_str());
      return std::nullopt;
    }
    const int error = file.get() < 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    tool_error("cannot read %s: %s\n", escaped(argument).c_str(),
               error == EINVAL ? "not a regular file" : std::strerror(error));
    return std::nullopt;
  }
  target.volume = locate_volume(argument, links);
  if (!target.volume) return std::nullopt;
  target.shown = target.volume->settings_file_name();
  vinfo::refused_marker_link refused;
  target.file.reset(target.volume->open_settings(&refused));
  struct stat opened {};
  if (refused.refused) {
    report_refused_marker_link(*target.volume, refused);
    return std::nullopt;
  }
  if (target.file.get() < 0 || fstat(target.file.get(), &opened) != 0) {
    tool_error("cannot read %s: %s\n", escaped(target.shown).c_str(), std::strerror(errno));
    return std::nullopt;
  }
  // The loader reads a regular file alone: a FIFO or a device there is no
  // settings file to find lines missing in.
  if (!S_ISREG(opened.st_mode)) {
    tool_error("cannot read %s: %s\n", escaped(target.shown).c_str(),
               S_ISDIR(opened.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return std::nullopt;
  }
  return target;
}

// Applies the certain fixes to the file ARGUMENT stands for (TARGET),
// telling PRINTER each; the result holds the content the file has after
// them (with a dry run, the content it would have).  Failed after a
// message when the file could not be changed.
change_result fix_file(const char *argument, const lint_target &target, const lint_options &options,
                       finding_printer &printer) {
  std::string name = vinfo::settings_name;
  const vinfo::descriptor dir(target.volume ? open_settings_dir_for_writing(*target.volume)
                                            : open_file_dir_for_writing(argument, name));
  if (dir.get() < 0) return {change_outcome::failed, target.shown, {}};
  const wanted_change fixes{change_kind::certain_fixes, {}, {}, [&printer](const applied_fix &fix) {
                              return printer.fixed(fix);
                            }};
  return change_settings_file(dir.get(), name, target.shown, fixes,
                              {options.dry_run, !options.json, options.wait});
}

// Says, after the fixes, whether FILE was changed (or would be): a line on
// standard error, or an element of the JSON array.
void report_fixes(change_outcome outcome, const std::string &file, const lint_options &options,
                  bool &first_json) {
  if (options.json) {
    print_json_element(change_json(outcome, file, options.dry_run), first_json);
  } else if (!options.quiet) {
    tool_note("%s: %s\n", escaped(file).c_str(), change_word(outcome, options.dry_run));
  }
}

// The findings in FILE that JUDGED set aside, as an element of lint's
// JSON array.
nlohmann::ordered_json set_aside_json(const std::string &file, const policy_filter &judged) {
  nlohmann::ordered_json entry;
  entry["file"] = file;
  entry["accepted"] = judged.accepted;
  entry["below_severity"] = judged.below_severity;
  return entry;
}

// Lints the file ARGUMENT stands for (fixing it first when asked); the
// exit status for it.
int lint_argument(const char *argument, bool is_file, const lint_options &options,
                  bool &first_json) {
  const std::optional<lint_target> target = target_for(
      argument, is_file, options.fix ? vinfo::start_links::refuse : vinfo::start_links::follow);
  if (!target) return exit_not_looked;
  if (target->from_stdin && options.fix) {
    tool_error("--fix changes a file; standard input is none\n");
    return exit_usage;
  }
  finding_printer printer(target->shown, options, first_json);
  policy_filter judged(options.policy, target->volume ? target->volume->root() : "", printer);
  lint_report report;
  bool read = false;
  bool would_change = false;
  bounded_shared_lock lock(target->shown, options.wait);
  if (options.fix) {
    // What remains is reported on the content the fixes left.
    const change_result fixed = fix_file(argument, *target, options, printer);
    if (fixed.outcome == change_outcome::failed) return exit_not_looked;
    report_fixes(fixed.outcome, target->shown, options, first_json);
    would_change = options.dry_run && fixed.outcome == change_outcome::changed;
    read = lint_text(fixed.content, judged, report);
  } else {
    vinfo::settings_file file(dup(target->file.get()));
    read = lint_settings(file, judged, report,
                         target->from_stdin ? vinfo::loader_lock_wait : lock.taker());
  }
  if (!read) {
    const int error = errno;
    if (lock.outcome == lock_outcome::gave_up) {
      report_lock_given_up(target->shown, options.wait, lock.holder);
      return exit_not_looked;
    }
    if (report.read_error != 0 && report.bytes > 0) {
      // Whatever was said was of the part read.
      tool_error(
          "cannot read %s past its first %lld bytes: %s; what is said above is of those "
          "alone\n",
          escaped(target->shown).c_str(), report.bytes, std::strerror(report.read_error));
      return exit_not_looked;
    }
    tool_error(
        "cannot read %s: %s\n", escaped(target->shown).c_str(),
        error == EINVAL && report.read_error == 0 ? "not a regular file" : std::strerror(error));
    return exit_not_looked;
  }
  if (!target->from_stdin) lint_readers(target->file.get(), target->shown, judged);
  const unsigned findings = printer.finish();
  const std::string set_aside = judged.set_aside();
  if (options.json && !set_aside.empty()) {
    print_json_element(set_aside_json(target->shown, judged), first_json);
  } else if (!options.json && !options.quiet) {
    // After a dry run, what is left is what the fixes would leave.
    const char *left = options.fix && options.dry_run ? " would remain" : "";
    const std::string aside = set_aside.empty() ? "" : " (" + set_aside + ")";
    if (findings == 0) {
      tool_note("%s: no findings%s%s\n", escaped(target->shown).c_str(), left, aside.c_str());
    } else {
      tool_note("%u finding%s%s in %s%s\n", findings, findings == 1 ? "" : "s", left,
                escaped(target->shown).c_str(), aside.c_str());
    }
  }
  // A dry run asks whether the file would change: then it is not clean.
  return findings == 0 && !would_change ? exit_ok : exit_problems;
}

// lint_argument, and in JSON, for an ARGUMENT that could not be read, an
// element that says so (the shape of show's), so that the output of a file
// that could not be read is never that of a clean one, an empty array.
int lint_one(const char *argument, bool is_file, const lint_options &options, bool &first_json) {
  const kept_messages said;
  const int status = lint_argument(argument, is_file, options, first_json);
  if (status == exit_not_looked && options.json) {
    nlohmann::ordered_json entry;
    entry["path"] = argument;
    entry["ok"] = false;
    entry["messages"] = messages_json(said.messages());
    print_json_element(entry, first_json);
  }
  return status;
}

int lint_all(lint_options &options) {
  if (options.operands.empty() && options.files.empty()) {
    return usage_error("lint needs a PATH, --file=FILE or -");
  }
  if (options.dry_run && !options.fix) return usage_error("--dry-run goes with --fix");
  if (options.unsafe_fixes && !options.fix) return usage_error("--unsafe-fixes goes with --fix");
  // Nothing is checked under half a policy.
  if (!options.policy.read()) return exit_usage;
  if (options.quiet && !silence_standard_output()) return exit_not_looked;
  options.colour = colour_wanted(options.colour_asked);

  int status = exit_ok;
  bool first_json = true;
  if (options.json) std::fputs("[", stdout);
  for (const char *file : options.files) {
    const int one = lint_one(file, true, options, first_json);
    if (one > status) status = one;
  }
  for (const char *path : options.operands) {
    const int one = lint_one(path, false, options, first_json);
    if (one > status) status = one;
  }
  if (options.json) std::fputs(first_json ? "]\n" : "\n]\n", stdout);
  return status;
}

}  // namespace

const command lint_command = command_of<lint_options, lint_all>(lint_syntax);

}  // namespace volinfo_tool
