// volinfo check [OPTION]... [PATH...]: every volume below each PATH, loaded
// and linted, in one table.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_options.hpp"
#include "check/output_file.hpp"
#include "check/tree_walk.hpp"
#include "check/volume_checker.hpp"
#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/lock_wait.hpp"
#include "common/policy/finding_policy.hpp"
#include "common/shared_options.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {

namespace {

// The PATHs FILE lists, one a line; blank lines and lines that begin with
// "#" are left out.  The file is the administrator's, read up to the
// loader's bound.  False after a message when it cannot be read.
bool read_path_list(const char *file, std::vector<std::string> &paths) {
  // O_NOCTTY keeps a terminal named as the list from becoming the process's controlling terminal,
  // and O_CLOEXEC keeps the descriptor out of any program started later.
  const vinfo::descriptor fd(open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  // The size is tested before each append, so the text ends at most one buffer past the bound
  // however long the file is. A text of exactly the bound is read once more, which tells a file
  // that ends there from one that goes on.
  while (fd.get() >= 0 && (got = read(fd.get(), buffer, sizeof buffer)) > 0 &&
         text.size() <= static_cast<std::size_t>(vinfo::max_settings_size)) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // A list that failed halfway is refused whole: paths is not touched until the entire text is in
  // hand, so a read error never leads to a check of only some of the PATHs.
  if (fd.get() < 0 || got < 0) {
    tool_error("cannot read %s: %s\n", escaped(file).c_str(), std::strerror(errno));
    return false;
  }
  if (text.size() > static_cast<std::size_t>(vinfo::max_settings_size)) {
    tool_error("cannot read %s: it is larger than 1 MiB\n", escaped(file).c_str());
    return false;
  }
  // For "/a\n#b\n\n/c" the lines start at 0, 3, 6 and 7: "/a" is kept, "#b" and the empty line are
  // skipped, and "/c", with no newline, ends at the text's size, 9. Start then becomes 10 and the
  // loop ends. Lines are not trimmed, so spaces around a PATH belong to it and " #b" is a PATH.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] != '#') paths.push_back(line);
    start = end + 1;
  }
  return true;
}

// The value of --jobs: a number of workers, 1 to 1024.
bool parse_jobs(const char *text, unsigned &jobs) {
  // Writes jobs only on success, so a refused value leaves the earlier one in place.
  char *end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // strtoul sets errno when the number overflows, leaves end at text when there are no digits, and
  // stops at the first other character, so "", "4x" and "0" are all refused. It also accepts a
  // minus sign and wraps the value round, hence the look at the first character.
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1024 || text[0] == '-') {
    return false;
  }
  jobs = static_cast<unsigned>(value);
  return true;
}

// The paths check checks when given none, the list the unit checks.
constexpr char installed_path_list[] = "/etc/volinfo/check-paths";

// What check reads from its command line: its options, and the PATHs of
// --paths-from.
struct check_command_line : check_options {
  // Owns the strings that check_all hands on as bare pointers, so it must not change once those
  // are taken.
  std::vector<std::string> listed;
  // Set even when the file lists nothing, which lets check_all tell an empty list from no
  // --paths-from at all.
  bool paths_listed = false;
};

// The monitoring's format is check's alone.
int take_check_format(shared_options &options, const char *value) {
  // The cast holds because check_command is built on check_command_line, which derives from
  // check_options; the other takers rely on the same.
  check_options &check = static_cast<check_options &>(options);
  // Assigned for every value, so the last format given wins: "--format=prometheus --format=text"
  // clears the flag here and leaves the rest to take_format.
  check.prometheus = std::string_view(value) == "prometheus";
  if (check.prometheus) {
    check.json = false;
    return keep_reading;
  }
  return take_format(options, value);
}

// The counterpart of take_check_format: each clears the other's flag, so json and prometheus are
// not both set by whichever option comes last.
int take_check_json(shared_options &options, const char *value) {
  static_cast<check_options &>(options).prometheus = false;
  return take_json(options, value);
}

int take_jobs(shared_options &options, const char *value) {
  if (!parse_jobs(value, static_cast<check_options &>(options).jobs)) {
    return usage_error("--jobs takes a number of workers");
  }
  return keep_reading;
}

// Zero is refused because a timeout of 0 in check_options stands for no limit, the opposite of
// what someone who asks for 0 seconds would expect.
int take_timeout(shared_options &options, const char *value) {
  wait_limit timeout;
  if (!parse_wait_limit(value, timeout) || timeout.seconds <= 0) {
    return usage_error("--timeout takes a number of seconds");
  }
  static_cast<check_options &>(options).timeout = timeout.seconds;
  return keep_reading;
}

// The file is read while the options are still being parsed, and its PATHs are appended, so a
// repeated --paths-from adds to the list. A file that cannot be read ends the command with
// exit_not_looked, not as a usage error.
int take_paths_from(shared_options &options, const char *value) {
  check_command_line &line = static_cast<check_command_line &>(options);
  if (!read_path_list(value, line.listed)) return exit_not_looked;
  line.paths_listed = true;
  return keep_reading;
}

}  // namespace

// The rows for the format and for json name check's own takers in place of the shared ones, since
// only those know of the prometheus flag.
const command_syntax check_syntax = {
    "check",
    {{"[PATH...]", 0, any_number, operand_completion::directories}},
    "find every volume below each PATH, load and lint it, and sum up",
    "Walk the tree below each PATH (default: those /etc/volinfo/check-paths\n"
    "lists, as the unit checks them; $VOLINFO_CHECK_PATHS names another), find\n"
    "every directory that holds .AppleDesktop, nested volumes included, and\n"
    "the volume that holds PATH when it lies inside one, and load and lint\n"
    "each volume's settings.  Prints a line per volume: the verdict (ok,\n"
    "problems, unloadable when the settings cannot be loaded, or locked when\n"
    "their lock was not granted in time), read-only or not, the Mac and\n"
    "volume codepages, the AppleDouble version, the CNID backend, the number\n"
    "of lint findings that count and the root; then each place below PATH\n"
    "that could not be looked at (a directory that cannot be read, one\n"
    "whose name is too long for the loader, a file system mounted there),\n"
    "each PATH with no volume (\"no volume: PATH\"), and \"N volumes, M with\n"
    "problems\", which counts each volume once, by its verdict, and the\n"
    "findings set aside.\n" POLICY_HELP
    "Symbolic links are not followed, and the walk stays on the file system\n"
    "of each PATH.  The walk runs on every processor the process may use,\n"
    "and the output is the same, in the same order, as a walk on one.  A\n"
    "volume's messages are shown up to 100, then how many more there were.\n"
    "On a terminal, progress is shown on standard error while the walk goes\n"
    "on.\n",
    {format_row("text|json|prometheus",
                "text (the default), json: one object with the\n"
                "tool, version, schema_version, host, started,\n"
                "volumes (root_path, verdict, record, findings,\n"
                "messages), not_looked_at, without_volume,\n"
                "policy_sections_not_applied, summary and\n"
                "duration_seconds; or prometheus:\n"
                "the Prometheus text format\n"
                "(volinfo_volume_verdict, volinfo_volume_findings,\n"
                "volinfo_check_volumes, ...)\n",
                take_check_format),
     {"json", 'j', nullptr, json_row.help, take_check_json},
     {"output", 0, "FILE",
      "write to a new file beside FILE, mode 0644, and\n"
      "rename it over FILE once whole (for the node\n"
      "exporter's textfile collector)\n",
      store_value<&check_options::output>, value_completion::files},
     {"paths-from", 0, "FILE",
      "check the PATHs FILE lists, one a line (blank\n"
      "lines and lines that begin with # left out)\n",
      take_paths_from, value_completion::files},
     ignore_row,
     severity_row,
     policy_row,
     {"cross-mounts", 0, nullptr, "walk into other file systems mounted below PATH\n",
      turn_on<&check_options::cross_mounts>},
     wait_row("how long to wait for each volume's lock\n"
              "(default: 5 seconds)\n"),
     {"jobs", 'J', "N",
      "walk on N workers (default: one per processor\n"
      "the process may run on); locked volumes wait\n"
      "side by side\n",
      take_jobs},
     {"timeout", 0, "SECONDS",
      "end the whole check after SECONDS; what is left\n"
      "is not looked at (\"timed out\")\n",
      take_timeout},
     colour_row("colour the verdicts: auto (on a terminal,\n"
                "unless NO_COLOR is set), always or never\n"),
     quiet_row,
     null_row("print only the root of each volume found, raw\n"
              "and ended by a NUL byte (places not looked at go\n"
              "to standard error)\n")},
    "Exit status: 0 when every volume loads and lints clean and every place\n"
    "below PATH was looked at; 1 when a volume has problems (findings that\n"
    "count, among them) or is unloadable; 3 when a PATH or a place below it\n"
    "could not be looked at (unreadable, too deep to name, another file\n"
    "system not entered, locked, timed out) or a PATH holds no volume; 2 on\n"
    "a usage error or an error in the policy.\n"};

namespace {

// Settles the PATHs first, then the policy and the output, and only then walks, so that a mistake
// in the request is reported before any tree is looked at.
int check_all(check_command_line &options) {
  std::vector<const char *> paths = options.operands;
  for (const std::string &path : options.listed) paths.push_back(path.c_str());
  // An empty list that was asked for by name is an error; falling through to the installed list
  // would check trees the caller did not mean.
  if (paths.empty() && options.paths_listed) {
    return usage_error("--paths-from names a file that lists no PATH");
  }
  // Without a PATH, the installed configuration, as the unit checks it
  // (visudo -c, nginx -t and testparm check theirs): never the tree the
  // command happens to be run from.
  if (paths.empty()) {
    const char *named = std::getenv("VOLINFO_CHECK_PATHS");
    // An empty VOLINFO_CHECK_PATHS counts as unset.
    const std::string list = named != nullptr && *named != '\0' ? named : installed_path_list;
    // Only a list that does not exist gets this message. One that exists but cannot be read goes
    // on to read_path_list, which reports the reason.
    if (access(list.c_str(), F_OK) != 0 && errno == ENOENT) {
      return usage_error(("check needs a PATH: none was given, and there is no list of paths to "
                          "check at " +
                          escaped(list))
                             .c_str());
    }
    // Appending to listed here cannot leave a stale pointer in paths: this branch runs only when
    // paths is empty, so nothing points into listed yet.
    if (!read_path_list(list.c_str(), options.listed)) return exit_not_looked;
    for (const std::string &path : options.listed) paths.push_back(path.c_str());
    if (paths.empty()) {
      return usage_error(
          ("check needs a PATH: none was given, and " + escaped(list) + " lists none").c_str());
    }
  }
  // Nothing is checked under half a policy.
  if (!options.policy.read()) return exit_usage;
  if (options.quiet && !silence_standard_output()) return exit_not_looked;
  options.colour = colour_wanted(options.colour_asked);
  const walk_limits limits = walk_limits_for(options);

  output_file output;
  // Begun before the walk, so a FILE that cannot be written is reported at once and not after a
  // long check.
  if (!options.output.empty() && !output.begin(options.output, 0644)) return exit_not_looked;
  volume_checker checker(options);
  checker.start();
  const bool walked = walk_trees(paths, options, limits, checker, !options.quiet);
  // Called whether or not the walk succeeded, and before the commit and the questions below, so
  // those see the finished result.
  checker.finish();
  // The file is put in place even when volumes have problems or places were missed; only a failed
  // commit ends the command here, whatever the verdicts were.
  if (!options.output.empty() && !output.commit()) return exit_not_looked;
  // An incomplete look outranks a bad verdict: with one volume that has problems and one
  // unreadable directory the status is exit_not_looked, not exit_problems.
  if (!walked || checker.places_not_looked_at() != 0) return exit_not_looked;
  return checker.all_clean() ? exit_ok : exit_problems;
}

}  // namespace

const command check_command = command_of<check_command_line, check_all>(check_syntax);

}  // namespace volinfo_tool
