// The source package against the project's own lists: what it needs to
// build is what scripts/packages says the build needs, and what it packs
// is what the build installs; the timer it ships ends its run in time.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::string source_dir = VOLINFO_SOURCE_DIR;

std::string text_of(const std::string &file) {
  std::ifstream in(source_dir + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names debian/control's Build-Depends lists, versions left out:
// those the build needs, or with a build PROFILE (such as "!nocheck")
// those it needs only under it.
std::set<std::string> build_depends(const std::string &profile = "") {
  const std::string control = text_of("debian/control");
  const std::size_t start = control.find("\nBuild-Depends:");
  std::string field = control.substr(start + 15);
  // The field goes on over the lines that begin with a space.
  for (std::size_t at = 0; (at = field.find('\n', at)) != std::string::npos; ++at) {
    if (at + 1 >= field.size() || field[at + 1] != ' ') {
      field.resize(at);
      break;
    }
  }
  std::set<std::string> names;
  static const std::regex name(R"(([a-z0-9][a-z0-9.+-]+)(\s*\([^)]*\))?(\s*<([^>]*)>)?\s*(,|$))");
  for (std::sregex_iterator it(field.begin(), field.end(), name), end; it != end; ++it) {
    if ((*it)[4] == profile) names.insert((*it)[1]);
  }
  return names;
}

// The packages scripts/packages lists for USE.
std::set<std::string> listed_for(const std::string &use) {
  std::istringstream lines(text_of("scripts/packages"));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string package;
    words >> package;
    for (std::string word; words >> word;) {
      if (word == use) names.insert(package);
    }
  }
  return names;
}

TEST(DebianPackage, BuildDependsAreWhatTheBuildAndItsTestsNeed) {
  std::set<std::string> expected = listed_for("build");
  // build-essential brings the compiler and make to every build.
  expected.erase("g++");
  expected.erase("make");
  // debhelper, and the dh sequence bash-completion provides.
  expected.insert("debhelper-compat");
  expected.insert("dh-sequence-bash-completion");
  EXPECT_EQ(build_depends(), expected);
  // The tests the package build runs, unless DEB_BUILD_OPTIONS=nocheck.
  EXPECT_EQ(build_depends("!nocheck"), listed_for("test"));
  const std::set<std::string> deb = listed_for("deb");
  EXPECT_EQ(deb.count("debhelper"), 1u);
  EXPECT_EQ(deb.count("bash-completion"), 1u);
}

TEST(DebianPackage, TheChangelogIsTheProjectsVersion) {
  // The first line names the version the build makes, with its revision.
  const std::string changelog = text_of("debian/changelog");
  EXPECT_EQ(changelog.rfind("volinfo (" + std::string(VOLINFO_PROJECT_VERSION) + "-", 0), 0u)
      << changelog.substr(0, changelog.find('\n'));
}

TEST(DebianPackage, TheSymbolsFilesListEveryExportOfTheVersionScripts) {
  // Each exported name of a version node is in the symbols file with that
  // node, and the private node of the tool is one pattern.
  for (const auto &[map, symbols] :
       {std::pair<std::string, std::string>{"volinfo/volinfo.map", "debian/libvolinfo1.symbols"},
        {"interfaces/volinfo_defaults.map", "debian/libvolinfo-defaults1.symbols"}}) {
    const std::string script = text_of(map);
    const std::string listed = text_of(symbols);
    static const std::regex node(R"((VOLINFO_[0-9.]+) \{\s*global:([^}]*))");
    unsigned exports = 0;
    for (std::sregex_iterator it(script.begin(), script.end(), node), end; it != end; ++it) {
      const std::string version = (*it)[1];
      std::istringstream names((*it)[2].str());
      for (std::string name; std::getline(names, name, ';');) {
        name.erase(0, name.find_first_not_of(" \n"));
        if (name.empty() || name.find("local") == 0) continue;
        ++exports;
        EXPECT_NE(listed.find("\n " + name + "@" + version + " "), std::string::npos)
            << name << "@" << version << " in " << symbols;
      }
    }
    EXPECT_GT(exports, 3u) << map;
    if (script.find("VOLINFO_PRIVATE") != std::string::npos) {
      EXPECT_NE(listed.find("\n (symver)VOLINFO_PRIVATE "), std::string::npos) << symbols;
    }
  }
}

// The shipped timer's run is bounded as a whole, below the timer's period:
// the check's own --timeout ends it with metrics that say what was left,
// systemd's TimeoutStartSec only after that, and each locked volume waits a
// short time, so that a user who holds many locks cannot make the run
// overrun its period.
// The seconds a setting or option of TEXT gives, written as PATTERN's
// first group followed by an optional "min" or "s"; -1 when it is absent.
double seconds_of(const std::string &text, const std::string &pattern) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex(pattern + "([0-9.]+)(min|s)?\\b"))) return -1;
  return std::stod(found[1]) * (found[2] == "min" ? 60 : 1);
}

TEST(SystemdUnits, TheTimersRunEndsWithinItsPeriod) {
  const std::string service = text_of("packaging/systemd/volinfo-check.service");
  const std::string timer = text_of("packaging/systemd/volinfo-check.timer");
  const double period = seconds_of(timer, "\nOnUnitActiveSec=");
  const double systemd_bound = seconds_of(service, "\nTimeoutStartSec=");
  const double check_bound = seconds_of(service, "--timeout=");
  const double lock_wait = seconds_of(service, "--wait=");
  ASSERT_GT(period, 0) << timer;
  ASSERT_GT(check_bound, 0) << service;
  ASSERT_GT(lock_wait, 0) << service;
  // The check ends first, with its metrics written; systemd's bound is the
  // last resort, and the next run starts after both.
  EXPECT_LT(check_bound, systemd_bound);
  EXPECT_LT(systemd_bound, period);
  EXPECT_LE(lock_wait * 20, check_bound);
}

}  // namespace
