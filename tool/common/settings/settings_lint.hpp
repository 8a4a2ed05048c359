// Explaining a settings file: the traps that the loader passes over in
// silence, found by reading the file with the loader's own reader and line
// parser.  Findings are handed out as they are found, so that memory does
// not grow with the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <volinfo/volinfo.hpp>

#include "common/lint_codes.hpp"
#include "volinfo/tool_settings_file.hpp"

namespace volinfo_tool {

struct finding {
  unsigned line;  // 1 for the first line; 0 for the file as a whole
  std::string code;
  std::string message;  // as raw as the file: escape it for display
  std::string hint;
  lint_severity severity = lint_severity::warning;  // as the policy has it
};

// Where findings go: in line order, except those about repeated keys
// (when the repeat is seen) and those about the whole file (last).
class finding_sink {
 public:
  virtual ~finding_sink() = default;
  virtual void found(const finding &f) = 0;
};

// Keeps every finding, for callers that want them all.
class finding_list : public finding_sink {
 public:
  void found(const finding &f) override { findings.push_back(f); }
  std::vector<finding> findings;
};

struct lint_report {
  // The record the loader builds from the file (root_path aside), as the
  // lint saw each line take effect.
  volinfo effective{};
  long long bytes = 0;  // the file's size as read
  int read_error = 0;   // why reading stopped before the end, when it did

  lint_report() = default;
  ~lint_report() { vinfo::free_texts(effective); }
  lint_report(const lint_report &) = delete;
  lint_report &operator=(const lint_report &) = delete;
};

// Reads FILE to its end (taking its shared lock with LOCK when it is a
// regular file, as the loader does), giving every finding to SINK and the
// record to REPORT.  Like the loader, it reads no more than the loader's
// bound: a larger file gets a too-large finding alone.  False when it
// cannot be locked or read; errno then says why.
bool lint_settings(vinfo::settings_file &file, finding_sink &sink, lint_report &report,
                   const vinfo::lock_taker &lock);

// Lints CONTENT as a settings file that holds it would be linted.  False,
// with errno set, when it cannot be read as one.
bool lint_text(const std::string &content, finding_sink &sink, lint_report &report);

// Opens the file FILE_NAME without following a link, as the loader opens
// its settings file, and lints it, waiting for its lock as long as it
// takes.  False, with errno set, when it cannot be opened, is not a
// regular file (EINVAL), or cannot be read.
bool lint_settings_file(const char *file_name, finding_sink &sink, lint_report &report);

// What the lint reports about TEXT, lines that a change would write, in
// whatever file they stand: every finding but those about lines TEXT
// lacks (a missing codepage).  What set refuses.
std::vector<finding> lint_written_lines(std::string_view text);

// Whether a change may write the line KEY:VALUE: the lint finds nothing in
// it.  Otherwise each finding is said, as what set refuses.
bool line_is_sound(const std::string &key, const std::string &value);

// Whoever may open a settings file may hold a read lock on it for as long
// as they like, and every writer waits for it: gives SINK a finding when
// users other than its owner may read FILE, a regular file named SHOWN.
void lint_readers(int file, const std::string &shown, finding_sink &sink);

}  // namespace volinfo_tool
