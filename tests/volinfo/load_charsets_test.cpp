// Registering a loaded volume's codepages with the real default registry.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>

#include "interfaces/charset_registry.h"
#include "support/loaded_record.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Runs vol_load_charsets on freshly loaded records and checks its return value, errno, message and
// the two identifiers it stores. Tests on the fixture go through load_and_register, which leaves
// the record, result and errno in members for the test to compare. Expected identifiers come from
// asking add_charset for the same name, so no test depends on the registry's numbering.
class LoadCharsets : public ::testing::Test {
 protected:
  // Loads a volume with SETTINGS, then registers its codepages; returns
  // the messages vol_load_charsets wrote.
  std::string load_and_register(const std::string &settings) {
    tree.make_volume("share", settings);
    load(tree.path("share"), outcome);
    EXPECT_EQ(outcome.result, 0);
    // Loading alone leaves both identifiers 0, so a later 0 means untouched and -1 means refused.
    EXPECT_EQ(outcome.vi.mac_charset, 0);
    EXPECT_EQ(outcome.vi.volume_charset, 0);
    // Capturing starts after the load, which keeps the load's own messages out of the returned
    // text.
    stderr_capture capture;
    errno = 0;
    result = vol_load_charsets(&outcome.vi);
    // Saved before finish(), whose own calls could change errno.
    error = errno;
    return capture.finish();
  }

  temp_tree tree;
  load_outcome outcome;
  int result = 0;
  int error = 0;  // errno after vol_load_charsets
};

TEST_F(LoadCharsets, RegistersTheMacCodepageFirst) {
  // Both names are new to the registry, so their identifiers show the order.
  EXPECT_EQ(load_and_register("VOL_CHARSET:ISO-8859-13\nMAC_CHARSET:ISO-8859-14\n"), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(outcome.vi.mac_charset, add_charset("ISO-8859-14"));
  EXPECT_EQ(outcome.vi.volume_charset, add_charset("ISO-8859-13"));
  // The file names the volume codepage first, yet the Mac identifier is the lower: the call sets
  // the order, not the file.
  EXPECT_LT(outcome.vi.mac_charset, outcome.vi.volume_charset);
  EXPECT_STREQ(charset_name(outcome.vi.mac_charset), "ISO-8859-14");
}

TEST_F(LoadCharsets, ARefusedMacCodepageStopsBeforeTheVolumeCodepage) {
  EXPECT_EQ(load_and_register("MAC_CHARSET:MAC_NOWHERE\nVOL_CHARSET:UTF8\n"),
            "Setting codepage MAC_NOWHERE as Mac codepage failed");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(outcome.vi.mac_charset, -1);
  // Still the 0 from the load, not -1: the volume codepage was never tried.
  EXPECT_EQ(outcome.vi.volume_charset, 0);

  // The volume identifier keeps whatever it held.
  outcome.vi.volume_charset = 7;
  stderr_capture capture;
  EXPECT_EQ(vol_load_charsets(&outcome.vi), -1);
  EXPECT_EQ(capture.finish(), "Setting codepage MAC_NOWHERE as Mac codepage failed");
  EXPECT_EQ(outcome.vi.volume_charset, 7);
}

TEST_F(LoadCharsets, ARefusedVolumeCodepageKeepsTheMacIdentifier) {
  // A carriage return from a Windows editor stays part of the name.
  EXPECT_EQ(load_and_register("MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\r\n"),
            "Setting codepage UTF8\\r as volume codepage failed");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EINVAL);
  // The call fails as a whole, but the Mac registration made before the failure is not undone.
  EXPECT_EQ(outcome.vi.mac_charset, add_charset("MAC_ROMAN"));
  EXPECT_EQ(outcome.vi.volume_charset, -1);
}

TEST_F(LoadCharsets, AnAbsentCodepageIsRefusedAndShownAsNull) {
  EXPECT_EQ(load_and_register("MAC_CHARSET:MAC_ROMAN\n"),
            "Setting codepage (no VOL_CHARSET line) as volume codepage failed");
  EXPECT_EQ(result, -1);
  // Both lines are absent here, but only the Mac one is reported because the call stops there.
  EXPECT_EQ(load_and_register(""), "Setting codepage (no MAC_CHARSET line) as Mac codepage failed");
}

TEST_F(LoadCharsets, ASecondCallRegistersBothAgainAndOverwritesBoth) {
  EXPECT_EQ(load_and_register("MAC_CHARSET:mac_roman\nVOL_CHARSET:utf-8\n"), "");
  const std::int32_t mac = outcome.vi.mac_charset, volume = outcome.vi.volume_charset;
  // 99 stands in for stale values, so getting the first identifiers back proves both fields were
  // written again.
  outcome.vi.mac_charset = outcome.vi.volume_charset = 99;
  EXPECT_EQ(vol_load_charsets(&outcome.vi), 0);
  EXPECT_EQ(outcome.vi.mac_charset, mac);
  EXPECT_EQ(outcome.vi.volume_charset, volume);
}

TEST(LoadCharsetsArguments, AnAbsentRecordIsRefused) {
  // Cleared so that EINVAL can only come from this call.
  errno = 0;
  EXPECT_EQ(vol_load_charsets(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace vinfo_test
