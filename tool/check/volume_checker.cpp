/*
 * Examines volumes one at a time and reports them as table rows, JSON, bare names or metrics.
 * examine() loads and lints a volume and returns what it found without touching the counters;
 * report() then drops repeats, counts the rest and prints or collects them. start() has to come
 * before the first report() and finish() after the last, because with JSON the three write a
 * single object piece by piece. The counters, the lists of places and first_ carry the state
 * between these calls, and finish() turns it into the closing part.
 */
#include "check/volume_checker.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "common/colour.hpp"
#include "common/escaped_text.hpp"
#include "common/message_codes.hpp"
#include "common/record_format.hpp"
#include "common/settings/finding_json.hpp"
#include "common/shared_options.hpp"
#include "common/show_json.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"
#include "volinfo/tool_resolution.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {

namespace {

// TEXT as one word of a shell's command line, shown escaped.
std::string shell_word(const std::string &text) {
  const std::string shown = escaped(text);
  // Only characters that a shell takes literally go unquoted. An empty word fails the test too,
  // since without quotes it would vanish from the command line.
  if (!shown.empty() &&
      shown.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                              "0123456789/._-+=,:@%") == std::string::npos) {
    return shown;
  }
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
  // added and the string opened again: it's becomes 'it'\''s'.
  for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The options of the hint's lint that judge its findings as this check
// did: the policy named, and --ignore and --severity when given.
std::string judged_as_here(const policy_in_force &policy) {
  // Each option ends with a space and none gives an empty string, so that the caller can put the
  // root straight after the result.
  std::string options;
  if (policy.file_named) options += shell_word("--policy=" + policy.file) + " ";
  if (!policy.ignored.empty()) {
    std::string codes;
    for (const std::string &code : policy.ignored) codes += (codes.empty() ? "" : ",") + code;
    options += "--ignore=" + codes + " ";
  }
  if (policy.least != lint_severity::warning) {
    options += std::string("--severity=") + severity_name(policy.least) + " ";
  }
  return options;
}

// The version of check's JSON, which its schema names.
constexpr int check_schema_version = 4;

// The verdict's value is the index into verdict_words, as it is into verdicts_, so the words must
// stay in the order of the enumerators.
const char *verdict_word(volume_verdict verdict) {
  return verdict_words[static_cast<std::size_t>(verdict)];
}

// TEXT (escaped already) in a column WIDTH characters wide: padded, or cut
// with "..." when it is wider, so that the columns after it stay where the
// heading has them.
std::string cell(const std::string &text, std::size_t width) {
  // Counts characters, not bytes: in UTF-8 the bytes after a character's first have 10 as their
  // top bits and are passed over, so an accented letter of two bytes counts as one.
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters <= width) return text + std::string(width - characters, ' ');
  // Keeps width - 3 characters and leaves room for the dots: at width 8, a text of 9 characters
  // keeps 5. The loop stops only where a character starts, so the last one kept has all its bytes.
  // The width must be at least 3, or the unsigned subtraction wraps.
  std::string cut;
  std::size_t kept = 0;
  for (const char c : text) {
    const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_character && kept == width - 3) break;
    kept += starts_character;
    cut += c;
  }
  return cut + "...";
}

// JSON TEXT with every line indented by SPACES more.
std::string indented(const std::string &text, std::size_t spaces) {
  std::string out(spaces, ' ');
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(spaces, ' ');
  }
  return out;
}

nlohmann::ordered_json places_json(const std::vector<unseen_place> &places) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const unseen_place &place : places) {
    list.push_back({{"path", place.path}, {"reason", place.reason}});
  }
  return list;
}

}  // namespace

// The caller keeps DIR; the located volume works on a duplicate. The result is filled in stages,
// and an early return with not_looked_at set leaves identity and verdict unfilled, which is why
// report() tests that text first.
examined_volume volume_checker::examine(const std::string &root, int dir,
                                        const wait_limit &wait) const {
  const located_volume located(root, vinfo::descriptor(dup(dir)));
  examined_volume volume(root, load_volume(located, wait));
  // Out of descriptors says nothing of the volume.
  const auto out_of_descriptors = [](int error) { return error == EMFILE || error == ENFILE; };
  // A negative descriptor here means that dup() failed.
  if (located.dir() < 0 || (!volume.loaded.loaded && out_of_descriptors(volume.loaded.error))) {
    volume.not_looked_at = "no free file descriptor to load it";
    return volume;
  }
  struct stat status {};
  // Device and inode tell report() whether two roots are the same directory, however their paths
  // are spelled.
  if (fstat(dir, &status) == 0) volume.identity = {status.st_dev, status.st_ino};
  policy_filter judged(options_.policy, root, volume.findings);
  bool linted = false;
  vinfo::refused_marker_link refused;  // said by the load
  vinfo::settings_file file(located.open_settings(&refused));
  // errno is looked at straight after the open, before another call can change it. Other failures
  // to open go on to the lint below.
  if (!file.is_open() && out_of_descriptors(errno)) {
    volume.not_looked_at = "no free file descriptor to lint it";
    return volume;
  }
  struct stat opened {};
  // Only a regular file is linted, as only one is loaded: a FIFO or a
  // device there has no lines to be missing.
  const bool regular =
      file.is_open() && fstat(file.descriptor(), &opened) == 0 && S_ISREG(opened.st_mode);
  // After the load gave up on the lock, a lint would only wait for it again. A file that is open
  // but not regular is skipped as well; linted then stays false, so the volume cannot come out as
  // ok.
  if (volume.loaded.lock != lock_outcome::gave_up && (regular || !file.is_open())) {
    lint_report report;
    bounded_shared_lock lock(located.settings_file_name(), wait);
    linted = lint_settings(file, judged, report, lock.taker());
    if (linted) lint_readers(file.descriptor(), located.settings_file_name(), judged);
  }
  volume.accepted = judged.accepted;
  volume.below_severity = judged.below_severity;
  const loaded_volume &loaded = volume.loaded;
  // A volume without findings is still not ok when the lint did not run or its charsets are not
  // registered; if it loaded, its verdict is then problems.
  const bool ok =
      loaded.loaded && loaded.charsets_registered && linted && volume.findings.total == 0;
  // The lock is tested first, so a volume whose lock was never obtained is called locked and not
  // unloadable.
  volume.verdict = loaded.lock == lock_outcome::gave_up ? volume_verdict::locked
                   : !loaded.loaded                     ? volume_verdict::unloadable
                   : ok                                 ? volume_verdict::ok
                                                        : volume_verdict::problems;
  if (volume.verdict == volume_verdict::locked) {
    // A wait that --timeout cut short is said in tenths.
    volume.locked = "gave up waiting " + seconds_text(std::round(wait.seconds * 10) / 10) +
                    " for the lock on " + located.settings_file_name() +
                    (loaded.holder.empty() ? "" : ", held by " + loaded.holder);
  }
  return volume;
}

// Changes the counters and writes output without taking a lock, so calls must come one at a time,
// in the order the output is to have. found_ also counts repeats and volumes not looked at, while
// volumes_ counts neither.
void volume_checker::report(examined_volume &&volume) {
  ++found_;
  if (!volume.not_looked_at.empty()) {
    not_looked_at({volume.root, volume.not_looked_at});
    return;
  }
  // A volume reached through two PATHs (home and home/alice) is one.
  if (!seen_.insert(volume.identity).second) return;
  ++volumes_;
  // Each volume is counted once, by its verdict.
  ++verdicts_[static_cast<std::size_t>(volume.verdict)];
  accepted_ += volume.accepted;
  below_severity_ += volume.below_severity;
  // Metrics are only collected here and printed by finish(); the other formats write each volume
  // at once.
  if (options_.prometheus) {
    metrics_.volumes.push_back(
        {volume.root,
         verdict_word(volume.verdict),
         {std::begin(volume.findings.by_severity), std::end(volume.findings.by_severity)},
         volume.accepted,
         volume.below_severity});
  } else if (options_.json) {
    print_json(volume);
  } else if (options_.null) {
    print_name(volume.root, options_);
  } else {
    print_row(volume);
  }
}

void volume_checker::no_volume(const std::string &path) {
  ++without_volume_;
  no_volume_paths_.push_back({path, "no volume is at or below it, and none holds it"});
}

void volume_checker::not_looked_at(const unseen_place &place) {
  ++unseen_;
  unseen_places_.push_back(place);
}

// Locked, unloadable and problem volumes all make the first comparison fail: with 5 volumes of
// which 4 are ok, 4 differs from 5. PATHs without a volume do not matter here, but
// places_not_looked_at() counts them.
bool volume_checker::all_clean() const {
  return count(volume_verdict::ok) == volumes_ && unseen_ == 0 &&
         options_.policy.site.warnings() == 0;
}

// Locked volumes are added although they are also in volumes_, since their contents were not
// judged.
unsigned volume_checker::places_not_looked_at() const {
  return unseen_ + without_volume_ + count(volume_verdict::locked);
}

void volume_checker::start() {
  if (!options_.json) return;
  // The array starts as all zeros and its last byte is never offered to gethostname(), so a name
  // cut to fit is still terminated.
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  char started[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &utc);
  nlohmann::ordered_json head;
  head["tool"] = "volinfo";
  head["version"] = VOLINFO_VERSION_STRING;
  head["schema_version"] = check_schema_version;
  head["host"] = host;
  head["started"] = started;
  // The cut below finds the last brace, steps back over the blanks and newlines before it and
  // keeps all up to there. For an object whose last member ends at index 9, with a newline at 10
  // and the brace at 11, the first 10 characters stay.
  const std::string text = json_text(head);
  // The object stays open: the volumes follow as they are found.
  std::fputs(text.substr(0, text.find_last_not_of(" \n", text.rfind('}') - 1) + 1).c_str(), stdout);
  // Leaves the array open: print_json() puts the separators between entries and finish_json()
  // writes the closing bracket.
  std::fputs(",\n  \"volumes\": [", stdout);
}

void volume_checker::finish() {
  if (options_.json) {
    finish_json();
    return;
  }
  // With --null standard output holds the roots alone, with
  // --format=prometheus the metrics; what was not looked at is said all
  // the same.
  if (options_.null || options_.prometheus) {
    for (const unseen_place &place : unseen_places_) {
      tool_error("not looked at: %s: %s\n", escaped(place.path).c_str(),
                 escaped(place.reason).c_str());
    }
    for (const unseen_place &place : no_volume_paths_) {
      tool_error("no volume: %s: %s\n", escaped(place.path).c_str(), escaped(place.reason).c_str());
    }
    if (options_.prometheus) finish_prometheus();
    return;
  }
  finish_text();
}

void volume_checker::finish_text() {
  for (const unseen_place &place : unseen_places_) {
    std::printf("not looked at: %s: %s\n", escaped(place.path).c_str(),
                escaped(place.reason).c_str());
  }
  for (const unseen_place &place : no_volume_paths_) {
    std::printf("no volume: %s: %s\n", escaped(place.path).c_str(), escaped(place.reason).c_str());
  }
  // Volumes and problems are always given, the other counts only when not zero, as in "3 volumes,
  // 1 with problems, 1 locked".
  std::printf("%u volume%s, %u with problems", volumes_, volumes_ == 1 ? "" : "s",
              count(volume_verdict::problems));
  if (count(volume_verdict::unloadable) != 0) {
    std::printf(", %u unloadable", count(volume_verdict::unloadable));
  }
  if (count(volume_verdict::locked) != 0) {
    std::printf(", %u locked", count(volume_verdict::locked));
  }
  if (unseen_ != 0) {
    std::printf(", %u place%s not looked at", unseen_, unseen_ == 1 ? "" : "s");
  }
  if (without_volume_ != 0) {
    std::printf(", %u PATH%s without a volume", without_volume_, without_volume_ == 1 ? "" : "s");
  }
  if (accepted_ != 0) {
    std::printf(", %u finding%s accepted by policy", accepted_, accepted_ == 1 ? "" : "s");
  }
  if (below_severity_ != 0) {
    std::printf(", %u finding%s below --severity=%s", below_severity_,
                below_severity_ == 1 ? "" : "s", severity_name(options_.policy.least));
  }
  if (const std::size_t left = options_.policy.site.warnings(); left != 0) {
    std::printf(", %zu policy section%s not applied as written", left, left == 1 ? "" : "s");
  }
  std::putchar('\n');
}

void volume_checker::finish_prometheus() {
  // All verdict words are handed over, including those that no volume got.
  metrics_.verdicts.assign(std::begin(verdict_words), std::end(verdict_words));
  metrics_.not_looked_at = unseen_;
  metrics_.without_volume = without_volume_;
  metrics_.policy_sections_not_applied = static_cast<unsigned>(options_.policy.site.warnings());
  // The duration comes from the steady clock, which a change of the system's time does not
  // disturb; the time of finishing needs the system clock, as it counts from the epoch.
  metrics_.duration_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  metrics_.finished_at =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fputs(prometheus_text(metrics_).c_str(), stdout);
}

void volume_checker::print_row(const examined_volume &volume) {
  // The heading waits for the first row, so a run that finds no volume prints none.
  if (first_) {
    std::printf("%-10s %-3s %-17s %-12s %-7s %-8s %8s  %s\n", "VERDICT", "RO", "MAC_CODEPAGE",
                "VOL_CODEPAGE", "ADOUBLE", "CNID", "FINDINGS", "ROOT");
    first_ = false;
  }
  const volinfo &vi = volume.loaded.record;
  const bool loaded = volume.loaded.loaded;
  const char *version = adouble_version_name(vi.adouble_version);
  // A dash means that nothing was loaded, "(absent)" that the record was loaded but has no such
  // value.
  const auto text = [loaded](const char *value) {
    return !loaded ? std::string("-") : value ? display_text(value) : std::string("(absent)");
  };
  const bool ok = volume.verdict == volume_verdict::ok;
  const char *verdict_colour = ok ? colour_good : loaded ? colour_warning : colour_bad;
  // The verdict is padded before it is painted, so that colour sequences do not count towards the
  // column's width. The root comes last and is never cut.
  std::printf(
      "%s %-3s %s %s %-7s %s %8u  %s\n",
      painted(cell(verdict_word(volume.verdict), 10), verdict_colour, options_.colour).c_str(),
      !loaded                                       ? "-"
      : (vi.volume_options & VOL_OPT_READONLY) != 0 ? "yes"
                                                    : "no",
      cell(text(vi.mac_codepage), 17).c_str(), cell(text(vi.volume_codepage), 12).c_str(),
      !loaded   ? "-"
      : version ? version
                : "(none)",
      cell(text(vi.cnid_backend), 8).c_str(), volume.findings.total, escaped(volume.root).c_str());
  // Why it is not ok, under its row.
  if (!volume.locked.empty()) std::printf("  %s\n", escaped(volume.locked).c_str());
  // For a locked volume the lock is the whole explanation, and an ok one needs none.
  if (!volume.locked.empty() || ok) return;
  for (const std::string &message : volume.loaded.shown_messages()) {
    std::printf("  %s\n", message.c_str());
  }
  if (volume.findings.total != 0) {
    // The set lists each code once and in sorted order, however many findings share it; the number
    // printed before it is still the total.
    std::set<std::string> codes;
    for (const finding &f : volume.findings.kept) codes.insert(f.code);
    std::string listed;
    for (const std::string &code : codes) listed += (listed.empty() ? "" : ", ") + code;
    std::printf("  %u finding%s (%s): volinfo lint %s%s\n", volume.findings.total,
                volume.findings.total == 1 ? "" : "s", listed.c_str(),
                judged_as_here(options_.policy).c_str(), shell_word(volume.root).c_str());
  }
}

void volume_checker::print_json(const examined_volume &volume) {
  // No separator is added between the two, so settings_path has to bring its own leading slash.
  const std::string settings_name = volume.root + vinfo::settings_path;
  const loaded_volume &loaded = volume.loaded;
  nlohmann::ordered_json entry;
  entry["root_path"] = volume.root;
  entry["verdict"] = verdict_word(volume.verdict);
  entry["loaded"] = loaded.loaded;
  // The key is written even when nothing was loaded, with null as its value.
  entry["record"] = loaded.loaded ? record_json(loaded.record, loaded.volume_registered())
                                  : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const finding &f : volume.findings.kept) {
    list.push_back(
        finding_json(settings_name, f.line, severity_name(f.severity), f.code, f.message, f.hint));
  }
  entry["findings"] = std::move(list);
  // The total is given separately and is not taken from the length of the list.
  entry["finding_count"] = volume.findings.total;
  entry["accepted_count"] = volume.accepted;
  entry["below_severity_count"] = volume.below_severity;
  std::vector<std::string> messages = loaded.shown_messages();
  if (!volume.locked.empty()) messages.push_back(volume.locked);
  entry["messages"] = messages_json(messages);
  // The comma goes before each entry except the first, so that none is left over after the last,
  // which cannot be known while volumes are still coming.
  std::fputs(first_ ? "\n" : ",\n", stdout);
  first_ = false;
  std::fputs(indented(json_text(entry), 4).c_str(), stdout);
}

void volume_checker::finish_json() {
  nlohmann::ordered_json tail;
  tail["not_looked_at"] = places_json(unseen_places_);
  tail["without_volume"] = places_json(no_volume_paths_);
  nlohmann::ordered_json sections = nlohmann::ordered_json::array();
  for (const unapplied_section &left : options_.policy.site.not_applied()) {
    sections.push_back({{"section", left.section},
                        {"line", left.line},
                        {"reason", left.reason},
                        {"applied", left.where_stricter ? "where stricter" : "nowhere"}});
  }
  tail["policy_sections_not_applied"] = std::move(sections);
  nlohmann::ordered_json summary;
  summary["volumes"] = volumes_;
  // Every verdict gets a key, with 0 when no volume has it.
  for (std::size_t v = 0; v < std::size(verdict_words); ++v)
    summary[verdict_words[v]] = verdicts_[v];
  summary["not_looked_at"] = unseen_;
  summary["without_volume"] = without_volume_;
  summary["findings_accepted"] = accepted_;
  summary["findings_below_severity"] = below_severity_;
  summary["policy_sections_not_applied"] = options_.policy.site.warnings();
  tail["summary"] = std::move(summary);
  tail["duration_seconds"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // The tail is made as an object of its own, and its first line, the opening brace, is dropped
  // below. Its members thus continue the object that start() left open, and its closing brace ends
  // it.
  const std::string text = json_text(tail);
  // If no volume was printed, first_ is still true and the bracket closes directly as "[]";
  // otherwise it goes on a line of its own.
  std::fputs(first_ ? "],\n" : "\n  ],\n", stdout);
  std::fputs(text.substr(text.find('\n') + 1).c_str(), stdout);
  std::fputs("\n", stdout);
}

}  // namespace volinfo_tool
