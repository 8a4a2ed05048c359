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

// How a section's path can be applied.
struct scope_use {
  std::optional<std::string> unusable;  // why it cannot be applied as written
  std::string linked;                   // through a link: the real path it leads to
};

// How the section for SCOPE (a path) can be applied.  Volumes are named by
// their real paths, so a section must name a directory by its real path.
// One through a link is followed, to the directory's real path, for its
// stricter rulings alone.
scope_use use_of_scope(const std::string &scope) {
  if (scope.empty()) return {};
  for (std::size_t at = 0; (at = scope.find("/.", at)) != std::string::npos; ++at) {
    const std::size_t end = scope[at + 2] == '.' ? at + 3 : at + 2;
    if (end == scope.size() || scope[end] == '/') {
      return {"is not a real path (no \".\" or \"..\")", {}};
    }
  }
  const vinfo::descriptor dir(
      vinfo::open_directory_without_links(scope.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) return {};
  if (errno == ENOENT || errno == ENOTDIR) return {"names no directory", {}};
  if (errno != ELOOP) return {std::string("cannot be looked at: ") + std::strerror(errno), {}};
  const vinfo::descriptor followed(open(scope.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  char real[vinfo::path_buffer_size];
  if (followed.get() < 0 ||
      vinfo::directory_name(followed.get(), scope.c_str(), real, sizeof real) == 0) {
    return {"passes through a symbolic link that leads to no directory", {}};
  }
  return {std::string("passes through a symbolic link to ") + real, real};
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
      self.use_ = use_of_scope(*scope);
      if (self.use_.unusable) self.warn_of_section(section, *self.use_.unusable);
    }
    if (self.use_.unusable && self.use_.linked.empty()) return 1;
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
    const bool linked = !self.use_.linked.empty();
    const std::string &applied_to = linked ? self.use_.linked : *scope;
    for (const site_policy::rule &rule : self.policy_.rules_) {
      if (rule.scope == applied_to && rule.code == name && rule.stricter_only == linked) {
        return self.fail(std::string(name) + " is set again for the same volumes (first on line " +
                         std::to_string(rule.line) + ")");
      }
    }
    ruling.section = scope->empty() ? "*" : *scope;
    ruling.line = self.line_;
    self.policy_.rules_.push_back({applied_to, name, ruling, self.line_, linked});
    return 1;
  }

  // Notes, at the section's line, that SECTION cannot be applied as
  // written, and WHY.
  void warn_of_section(const char *section, const std::string &why) {
    policy_.unapplied_.push_back({section, section_line_, why, !use_.linked.empty()});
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
  unsigned section_line_ = 0;    // the line of the last section header
  unsigned looked_at_line_ = 0;  // that of the section whose path was looked at last
  scope_use use_;                // how that section can be applied
  unsigned error_line_ = 0;
  std::string error_;
};

bool site_policy::read(const std::string &file, bool required) {
  rules_.clear();
  unapplied_.clear();
  std::string text;
  if (!read_text(file, text)) {
    if (errno == ENOENT && !required) return true;
    tool_error("cannot read the policy %s: %s\n", escaped(file).c_str(),
               errno == EFBIG ? "it is larger than 64 KiB" : std::strerror(errno));
    return false;
  }
  const std::string error = policy_reader(text, *this).parse();
  if (error.empty()) {
    for (const unapplied_section &left : unapplied_) {
      tool_error("%s:%u: warning: the section [%s] %s; %s\n", escaped(file).c_str(), left.line,
                 escaped(left.section).c_str(), escaped(left.reason).c_str(),
                 left.where_stricter ? "it is applied there only where it is stricter"
                                     : "it is not applied");
    }
    return true;
  }
  rules_.clear();
  tool_error("%s:%s\n", escaped(file).c_str(), error.c_str());
  return false;
}

namespace {

// How much a ruling makes a finding count: an accepted one not at all.
int strictness(const policy_ruling &ruling) {
  return ruling.accepted ? -1 : static_cast<int>(ruling.severity);
}

}  // namespace

policy_ruling site_policy::ruling(std::string_view code, std::string_view root) const {
  const rule *chosen = nullptr;
  for (const rule &candidate : rules_) {
    if (!candidate.stricter_only && candidate.code == code && in_scope(root, candidate.scope) &&
        (chosen == nullptr || candidate.scope.size() > chosen->scope.size())) {
      chosen = &candidate;
    }
  }
  const lint_code *row = lint_code_named(code);
  policy_ruling ruling =
      chosen != nullptr
          ? chosen->ruling
          : policy_ruling{false, row != nullptr ? row->severity : lint_severity::warning};
  for (const rule &linked : rules_) {
    if (linked.stricter_only && linked.code == code && in_scope(root, linked.scope) &&
        strictness(linked.ruling) > strictness(ruling)) {
      ruling = linked.ruling;
    }
  }
  return ruling;
}

}  // namespace volinfo_tool
