/*
 * Turns the results of one check into a Prometheus text, built whole in one string and returned to
 * the caller. prometheus_text writes one metric family after another: the header from family, then
 * its samples. Each volume's root goes through root_label, which relies on label_value for the
 * escaping and bounds the length itself; the two floating-point values go through number. The
 * functions share no state, so the text depends only on the metrics given and the version built
 * in.
 */
#include "check/prometheus_metrics.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include <volinfo/volinfo.h>

#include "common/escaped_text.hpp"
#include "common/lint_codes.hpp"
#include "volinfo/tool_text.hpp"

namespace volinfo_tool {
namespace {

// The shortest text that reads back as VALUE, as the node exporter prints
// its own floats: a timestamp keeps its fractions of a second.
std::string number(double value) {
  // to_chars ignores the locale, so the decimal separator is a point everywhere: 1700000000.25
  // stays "1700000000.25". It writes no NUL, so the string must end at written.ptr.
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// HELP is copied without escaping, so it must hold no backslash or line feed. Called once per
// family, right before its samples.
void family(std::string &out, const char *name, const char *type, const char *help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string label_value(std::string_view name) {
  // Every control made a visible escape, then every byte that is not part
  // of UTF-8 made one too.
  const std::string visible = escaped(name);
  std::string utf8;
  for (std::size_t i = 0; i < visible.size();) {
    const vinfo::utf8_sequence sequence = vinfo::decode_utf8(std::string_view(visible).substr(i));
    if (sequence.length == 0) {
      // The cast matters: a plain char may be negative, and would print as ffffffxx, cut short by
      // the buffer. Only one byte is consumed, so decoding resumes at the very next one.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(visible[i]));
      utf8 += escape;
      ++i;
    } else {
      utf8.append(visible, i, sequence.length);
      i += sequence.length;
    }
  }
  // The format's escapes come last, so that they also double the backslashes added above: a byte
  // 0xff turned into \xff ends up as \\xff, which a reader of the format gets back as \xff.
  std::string value;
  for (const char c : utf8) {
    if (c == '\\' || c == '"') value += '\\';
    value += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return value;
}

std::string root_label(std::string_view root) {
  std::string whole = label_value(root);
  if (whole.size() <= max_root_label) return whole;
  // Cut after whole characters, each escaped as in the whole, so that no
  // escape is split.
  std::string cut;
  for (std::size_t i = 0; i < root.size();) {
    // A byte that is not UTF-8 has length 0; taken as 1, it still moves the loop on.
    const std::size_t length = std::max<std::size_t>(1, vinfo::decode_utf8(root.substr(i)).length);
    const std::string piece = label_value(root.substr(i, length));
    // Measured after escaping, so a double quote costs two bytes. The cut holds at most 160 - 19 =
    // 141 bytes, and with the suffix's 3 + 16 the label never exceeds 160.
    if (cut.size() + piece.size() > max_root_label - root_hash_room) break;
    cut += piece;
    i += length;
  }
  // FNV-1a over the whole name.
  std::uint64_t hash = 0xcbf29ce484222325u;
  // Hashes the raw bytes, not the escaped ones. Prometheus tells series apart by their labels, so
  // changing the hash or the cut starts new series for long roots.
  for (const char c : root) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  char suffix[root_hash_room + 1];
  std::snprintf(suffix, sizeof suffix, "...%016llx", static_cast<unsigned long long>(hash));
  return cut + suffix;
}

std::string prometheus_text(const check_metrics &metrics) {
  std::string out;
  family(out, "volinfo_build_info", "gauge", "The version of volinfo that wrote these, always 1.");
  out += "volinfo_build_info{version=\"" + label_value(VOLINFO_VERSION_STRING) + "\"} 1\n";
  family(out, "volinfo_volume_verdict", "gauge",
         "The verdict of each volume found: 1 for its verdict, 0 for the others.");
  // The format wants a family's samples together, so the volumes are gone through again for each
  // family rather than once for all.
  for (const volume_metrics &volume : metrics.volumes) {
    const std::string root = root_label(volume.root);
    // One sample per verdict word, compared as text, not by pointer. A volume whose verdict is
    // missing from metrics.verdicts would get only zeros and be counted nowhere below. The words
    // are not escaped here.
    for (const char *verdict : metrics.verdicts) {
      out += "volinfo_volume_verdict{root=\"" + root + "\",verdict=\"" + verdict + "\"} " +
             (std::string_view(verdict) == volume.verdict ? "1" : "0") + "\n";
    }
  }
  family(out, "volinfo_volume_findings", "gauge",
         "The lint's findings that count in each volume's settings, by severity.");
  for (const volume_metrics &volume : metrics.volumes) {
    const std::string root = root_label(volume.root);
    // The index is the lint_severity value, so findings must follow that enum's order: {2, 0, 1}
    // gives three samples, zero included.
    for (std::size_t severity = 0; severity < volume.findings.size(); ++severity) {
      out += "volinfo_volume_findings{root=\"" + root + "\",severity=\"" +
             severity_name(static_cast<lint_severity>(severity)) + "\"} " +
             std::to_string(volume.findings[severity]) + "\n";
    }
  }
  family(out, "volinfo_volume_findings_set_aside", "gauge",
         "The lint's findings in each volume's settings that do not count: accepted by the "
         "policy, or below --severity.");
  for (const volume_metrics &volume : metrics.volumes) {
    const std::string root = root_label(volume.root);
    out += "volinfo_volume_findings_set_aside{root=\"" + root + "\",reason=\"accepted\"} " +
           std::to_string(volume.accepted) + "\n";
    out += "volinfo_volume_findings_set_aside{root=\"" + root + "\",reason=\"below_severity\"} " +
           std::to_string(volume.below_severity) + "\n";
  }
  family(out, "volinfo_check_volumes", "gauge", "The volumes found, by verdict.");
  // A verdict that no volume has is still written, with 0, so its series does not vanish between
  // runs.
  for (const char *verdict : metrics.verdicts) {
    unsigned count = 0;
    for (const volume_metrics &volume : metrics.volumes) {
      count += std::string_view(verdict) == volume.verdict;
    }
    out += std::string("volinfo_check_volumes{verdict=\"") + verdict + "\"} " +
           std::to_string(count) + "\n";
  }
  family(out, "volinfo_check_places_not_looked_at", "gauge",
         "The places below the PATHs checked that could not be looked at.");
  out += "volinfo_check_places_not_looked_at " + std::to_string(metrics.not_looked_at) + "\n";
  family(out, "volinfo_check_paths_without_volume", "gauge",
         "The PATHs checked at, below and around which no volume was found.");
  out += "volinfo_check_paths_without_volume " + std::to_string(metrics.without_volume) + "\n";
  family(out, "volinfo_check_policy_sections_not_applied", "gauge",
         "The sections of the site's policy that could not be applied as written.");
  out += "volinfo_check_policy_sections_not_applied " +
         std::to_string(metrics.policy_sections_not_applied) + "\n";
  family(out, "volinfo_check_duration_seconds", "gauge", "How long the check took.");
  out += "volinfo_check_duration_seconds " + number(metrics.duration_seconds) + "\n";
  family(out, "volinfo_check_last_run_timestamp_seconds", "gauge",
         "When the check ended, in seconds since the Unix epoch.");
  out += "volinfo_check_last_run_timestamp_seconds " + number(metrics.finished_at) + "\n";
  return out;
}

}  // namespace volinfo_tool
