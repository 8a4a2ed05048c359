// A host server that brings its own charset registry and AppleDouble layer
// in place of the default library: the module calls what the host links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/adouble_path.h"
#include "interfaces/charset_registry.h"
#include "support/loaded_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"

namespace {

std::vector<std::string> offered;  // what the module asked the registry, in order
std::int32_t next_answer = 0;

}  // namespace

// Defined as a C++ host would write them, without noexcept: the
// declarations must not demand more.  The host's registry answers with
// whatever the test sets.
extern "C" std::int32_t add_charset(const char *name) {
  offered.push_back(name ? name : "(absent)");
  return next_answer--;
}

extern "C" char *ad_path(const char *, char *, size_t) {
  return nullptr;
}
extern "C" char *ad_path_osx(const char *, char *, size_t) {
  return nullptr;
}

namespace vinfo_test {
namespace {

TEST(HostSiblings, TheModuleUsesTheHostsRegistryAndKeepsItsAnswers) {
  temp_tree tree;
  tree.make_volume("share", "VOL_CHARSET:volume-name\nMAC_CHARSET:mac-name\nADOUBLE_VER:osx\n");
  load_outcome outcome;
  load(tree.path("share"), outcome);
  ASSERT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.vi.adouble_path, &ad_path_osx);

  // Any answer but -1 is stored as it is, negative ones included.
  next_answer = -2;
  stderr_capture capture;
  EXPECT_EQ(vol_load_charsets(&outcome.vi), 0);
  EXPECT_EQ(capture.finish(), "");
  EXPECT_EQ(offered, (std::vector<std::string>{"mac-name", "volume-name"}));
  EXPECT_EQ(outcome.vi.mac_charset, -2);
  EXPECT_EQ(outcome.vi.volume_charset, -3);
}

}  // namespace
}  // namespace vinfo_test
