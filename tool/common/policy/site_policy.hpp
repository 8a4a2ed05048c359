// A site's policy for the lint's findings: which codes it accepts and how
// much the others matter, everywhere or in the volumes below a path.  Read
// from an INI file, /etc/volinfo/policy unless another is named:
//
//   [*]                      ; every volume, and files of no volume
//   readable-by-others = warning
//   [/srv/peers]             ; the volumes at or below /srv/peers
//   carriage-return = ignore
//
// A key is a lint code, its value error, warning, info or ignore.  For a
// volume the section with the longest path that holds it and names the
// code decides; [*] (or no section at all) comes last.  A section follows
// the names below its own path as they are: whoever owns a directory on
// the way could make a link there lead it to another volume.  So a section
// whose path passes through a link is applied, to the directory the link
// leads to, only where it is stricter than the rest of the policy: a user
// may neither carry a lax section onto another volume by a link nor take
// a strict one off her own by a rename and a link.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lint_codes.hpp"

namespace volinfo_tool {

// What a policy says of a code: accepted, or counted with a severity; and
// the section that says so ("*" or its path, empty for the code's own
// severity) at its line.
// A section that cannot be applied as written, at its line, and why;
// WHERE_STRICTER when it is applied all the same where it is stricter.
struct unapplied_section {
  std::string section;
  unsigned line;
  std::string reason;
  bool where_stricter;
};

struct policy_ruling {
  bool accepted = false;
  lint_severity severity = lint_severity::warning;
  std::string section = {};
  unsigned line = 0;
};

class site_policy {
 public:
  static constexpr const char *default_file = "/etc/volinfo/policy";

  // Reads the policy in FILE, replacing what was read before.  A missing
  // FILE is no policy unless REQUIRED.  False after a message that names
  // FILE and the line, when FILE cannot be read or holds an error; the
  // policy is then empty, never half read.  A section that cannot be
  // applied (a path through a link, or one that names no directory) is
  // said, with its line, as a warning, and left out.
  bool read(const std::string &file, bool required);

  // What the policy says of CODE for the volume rooted at ROOT (its name,
  // ending in "/"; empty for a file of no volume): the code's own severity
  // unless a section says otherwise.
  policy_ruling ruling(std::string_view code, std::string_view root) const;

  // How many sections the last read could not apply as written, each said
  // as a warning.
  std::size_t warnings() const { return unapplied_.size(); }

  // Those sections.
  const std::vector<unapplied_section> &not_applied() const { return unapplied_; }

  // How many codes the policy rules on, in all its sections.
  std::size_t rules() const { return rules_.size(); }

 private:
  struct rule {
    std::string scope;  // a path without its final "/"; empty for every volume
    std::string code;
    policy_ruling ruling;
    unsigned line;
    bool stricter_only;  // of a section through a link: only where it is stricter
  };
  friend class policy_reader;
  std::vector<rule> rules_;
  std::vector<unapplied_section> unapplied_;  // of the last read
};

}  // namespace volinfo_tool
