// The default AppleDouble path functions.
#include <gtest/gtest.h>

#include <string>

#include "interfaces/adouble_path.h"

namespace {

// Each row gives one path and the name expected from both layouts, with nullptr for a refusal; the
// second test then probes the buffer sizes around an exact fit.
struct header_case {
  const char *path;
  const char *v2;   // ad_path, or nullptr when it must refuse
  const char *osx;  // ad_path_osx
};

TEST(AdoublePath, NamesTheHeaderBesideOrBelowTheFile) {
  const header_case cases[] = {
      {"dir/name", "dir/.AppleDouble/name", "dir/._name"},
      {"/srv/share/a.txt", "/srv/share/.AppleDouble/a.txt", "/srv/share/._a.txt"},
      {"name", ".AppleDouble/name", "._name"},
      {"/top", "/.AppleDouble/top", "/._top"},
      {"dir/", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const header_case &c : cases) {
    char buffer[256];
    // Both calls write into the same buffer, so this result must be compared before the next call
    // overwrites it.
    const char *v2 = ad_path(c.path, buffer, sizeof buffer);
    EXPECT_EQ(v2 ? std::string(v2) : "(null)", c.v2 ? c.v2 : "(null)") << c.path;
    const char *osx = ad_path_osx(c.path, buffer, sizeof buffer);
    EXPECT_EQ(osx ? std::string(osx) : "(null)", c.osx ? c.osx : "(null)") << c.path;
  }
}

TEST(AdoublePath, RefusesANameThatDoesNotFitRatherThanCutIt) {
  const std::string exact = "dir/.AppleDouble/name";
  char buffer[64];
  // The name has 21 characters. Size 21 leaves no room for the terminator and is refused with the
  // buffer emptied; size 22 fits.
  EXPECT_EQ(ad_path("dir/name", buffer, exact.size()), nullptr);
  EXPECT_STREQ(buffer, "");
  EXPECT_STREQ(ad_path("dir/name", buffer, exact.size() + 1), exact.c_str());
  EXPECT_EQ(ad_path_osx("dir/name", buffer, 0), nullptr);
  EXPECT_EQ(ad_path(nullptr, buffer, sizeof buffer), nullptr);
}

}  // namespace
