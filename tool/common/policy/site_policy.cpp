#include "common/policy/site_policy.hpp"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/closest_keyword.hpp"
#include "common/escaped_text.hpp"
#include "common/tool_messages.hpp"
#include "volinfo/tool_resolution.hpp"

namespace volinfo_tool {

namespace {

// A policy is a page or two; anything larger is no policy.
constexpr std::size_t max_policy_size = 64 * 1024;

// The file's text, read up to its bound; false with errno set.
bool read_text(const std::string &file, std::string &text) {
  // The policy is the administrator's file, under /etc: a link is theirs.
  const vinfo::descriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (fd.get() < 0 || fstat(fd.get(), &status) != 0) return false;
  // /dev/null stands for no policy.
  if (!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  char buffer[4096];
  for (ssize_t got; (got = read(fd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > max_policy_size) {
      errno = EFBIG;
      return false;
    }
  }
  return true;
}

// SCOPE as a section names it, or nothing when it names no scope.  Volumes
// are named by their real paths, which have no doubled or trailing slash:
// a section spelled with them names the same directory, and must match.
std::optional<std::string> scope_of(std::string_view section) {
  if (section.empty() || section == "*") return std::string();
  if (section[0] != '/') return std::nullopt;
  std::string scope;
  for (const char c : section) {
    if (c != '/' || scope.empty() || scope.back() != '/') scope += c;
  }
  if (scope.size() > 1 && scope.back() == '/') scope.pop_back();
  return scope;
}

// Why the section for SCOPE (a path) cannot be applied, or nothing when it
// can.  Volumes are named by their real paths, and a section applies to
// the names below its own, as they are: it is never followed through a
// link, which whoever owns a directory on the way could plant to make the
// section rule another volume.  So a section must name a directory by its
// real path, and is said, and left out, when it does not.
std::optional<std::string> unusable_scope(const std::string &scope) {
  if (scope.empty()) return std::nullopt;
  for (std::size_t at = 0; (at = scope.find("/.", at)) != std::string::npos; ++at) {
    const std::size_t end = scope[at + 2] == '.' ? at + 3 : at + 2;
    if (end == scope.size() || scope[end] == '/') return "is not a real path (no \".\" or \"..\")";
  }
  const vinfo::descriptor dir(
      vinfo::open_directory_without_links(scope.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) return std::nullopt;
  if (errno == ELOOP) return "passes through a symbolic link";
  if (errno == ENOENT || errno == ENOTDIR) return "names no directory";
  return std::string("cannot be looked at: ") + std::strerror(errno);
}

bool in_scope(std::string_view root, const std::string &scope) {
  if (scope.empty()) return true;
  if (root.empty()) return false;
  return scope == "/" || (root.size() > scope.size() && root.compare(0, scope.size(), scope) == 0 &&
                          root[scope.size()] == '/');
}

}  // namespace

// Feeds inih the file's lines, counting them, so that each error can name
// its line.
class policy_reader {
 public:
  policy_reader(std::string_view text, site_policy &policy) : rest_(text), policy_(policy) {}

  // The first error, as "LINE: WHAT", or empty.
  std::string parse() {
    const int first_error = ini_parse_stream(next_line, this, take_pair, this);
    if (first_error < 0) return " cannot be parsed for want of memory";
    const unsigned syntax_line = static_cast<unsigned>(first_error);
    if (first_error != 0 && (error_line_ == 0 || syntax_line < error_line_)) {
      return std::to_string(syntax_line) +
             ": neither a [PATH] or [*] section, a CODE = LEVEL line nor a comment";
    }
    return error_line_ == 0 ? std::string() : std::to_string(error_line_) + ": " + error_;
  }

 private:
  // inih's reader: the next line into LINE, SIZE bytes at most, a longer
  // one refused here rather than read as two.
  static char *next_line(char *line, int size, void *stream) {
    auto &self = *static_cast<policy_reader *>(stream);
    if (self.rest_.empty()) return nullptr;
    ++self.line_;
    const std::size_t end = std::min(self.rest_.find('\n'), self.rest_.size());
    std::string_view text = self.rest_.substr(0, end);
    self.rest_.remove_prefix(std::min(end + 1, self.rest_.size()));
    const std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string_view::npos && text[first] == '[') self.section_line_ = self.line_;
    if (text.size() + 2 > static_cast<std::size_t>(size) ||
        text.find('\0') != std::string_view::npos) {
      self.fail(text.find('\0') != std::string_view::npos
                    ? "holds a NUL byte"
                    : "is longer than " + std::to_string(size - 2) + " bytes");
      text = {};
    }
    if (!text.empty()) std::memcpy(line, text.data(), text.size());
    line[text.size()] = '\n';
    line[text.size() + 1] = '\0';
    return line;
  }

  // inih's handler: one CODE = LEVEL line of SECTION.
  static int take_pair(void *user, const char *section, const char *name, const char *value) {
    auto &self = *static_cast<policy_reader *>(user);
    const std::optional<std::string> scope = scope_of(section);
    if (!scope) {
      return self.fail("the section [" + escaped(section) +
                       "] names no path: [/PATH] for the volumes below PATH, [*] for all");
    }
    // A section's path is looked at once, at its first line.
    if (self.looked_at_line_ != self.section_line_) {
      self.looked_at_line_ = self.section_line_;
      self.unusable_ = unusable_scope(*scope);
      if (self.unusable_) self.warn_of_section(section, *self.unusable_);
    }
    if (self.unusable_) return 1;
    if (!is_lint_code(name)) {
      std::vector<const char *> codes;
      for (const lint_code *row = lint_codes; row->code != nullptr; ++row)
        codes.push_back(row->code);
      const keyword_guess guess = closest_keyword(name, codes);
      return self.fail("\"" + escaped(name) + "\" is no lint code" +
                       (guess.keyword ? std::string("; did you mean ") + guess.keyword + "?" : ""));
    }
    policy_ruling ruling;
    if (std::strcmp(value, "ignore") == 0) {
      ruling.accepted = true;
    } else if (const std::optional<lint_severity> severity = severity_named(value)) {
      ruling.severity = *severity;
    } else {
      return self.fail(std::string(name) + " = \"" + escaped(value) +
                       "\": the level is error, warning, info or ignore");
    }
    for (const site_policy::rule &rule : self.policy_.rules_) {
      if (rule.scope == *scope && rule.code == name) {
        return self.fail(std::string(name) + " is set again for the same volumes (first on line " +
                         std::to_string(rule.line) + ")");
      }
    }
    ruling.section = scope->empty() ? "*" : *scope;
    ruling.line = self.line_;
    self.policy_.rules_.push_back({*scope, name, ruling, self.line_});
    return 1;
  }

  // Says, at the section's line, that SECTION is left out, and WHY.
  void warn_of_section(const char *section, const std::string &why) {
    policy_.warnings_.push_back(std::to_string(section_line_) + ": warning: the section [" +
                                escaped(section) + "] " + why + "; it is not applied");
  }

  int fail(const std::string &what) {
    if (error_line_ == 0) {
      error_line_ = line_;
      error_ = what;
    }
    return 0;
  }

  std::string_view rest_;
  site_policy &policy_;
  unsigned line_ = 0;
  unsigned section_line_ = 0;            // the line of the last section header
  unsigned looked_at_line_ = 0;          // that of the section whose path was looked at last
  std::optional<std::string> unusable_;  // why that section cannot be applied
  unsigned error_line_ = 0;
  std::string error_;
};

bool site_policy::read(const std::string &file, bool required) {
  rules_.clear();
  warnings_.clear();
  std::string text;
  if (!read_text(file, text)) {
    if (errno == ENOENT && !required) return true;
    tool_error("cannot read the policy %s: %s\n", escaped(file).c_str(),
               errno == EFBIG ? "it is larger than 64 KiB" : std::strerror(errno));
    return false;
  }
  const std::string error = policy_reader(text, *this).parse();
  if (error.empty()) {
    for (const std::string &warning : warnings_) {
      tool_error("%s:%s\n", escaped(file).c_str(), warning.c_str());
    }
    return true;
  }
  rules_.clear();
  tool_error("%s:%s\n", escaped(file).c_str(), error.c_str());
  return false;
}

policy_ruling site_policy::ruling(std::string_view code, std::string_view root) const {
  const rule *chosen = nullptr;
  for (const rule &candidate : rules_) {
    if (candidate.code == code && in_scope(root, candidate.scope) &&
        (chosen == nullptr || candidate.scope.size() > chosen->scope.size())) {
      chosen = &candidate;
    }
  }
  if (chosen != nullptr) return chosen->ruling;
  const lint_code *row = lint_code_named(code);
  return {false, row != nullptr ? row->severity : lint_severity::warning};
}

}  // namespace volinfo_tool
