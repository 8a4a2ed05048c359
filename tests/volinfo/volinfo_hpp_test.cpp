// The C++ owner type over the C interface.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "interfaces/charset_registry.h"
#include "support/temp_tree.hpp"
#include "volinfo.hpp"

namespace vinfo_test {
namespace {

// Loads real volumes from a temporary tree through the move-only C++ owner and compares what its
// accessors give with the settings written. Constructing the owner runs the load, so each case
// first checks whether it succeeded and then reads the values. A text or charset that was not
// loaded comes back as an empty optional.
static_assert(!std::is_copy_constructible_v<vinfo::volume_settings>);
static_assert(std::is_nothrow_move_constructible_v<vinfo::volume_settings>);
static_assert(std::is_nothrow_move_assignable_v<vinfo::volume_settings>);

TEST(VolumeSettings, LoadsAndRegistersAndAnswersInCppTypes) {
  temp_tree tree;
  const std::string root =
      tree.make_volume("share",
                       "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\nADOUBLE_VER:osx\n"
                       "CNIDBACKEND:dbd\nCNIDDBDPORT:4700\nVOLUME_OPTS:READONLY NODEV \n");
  const vinfo::volume_settings volume(tree.path("share"), vinfo::charsets::register_them);
  ASSERT_TRUE(volume);
  EXPECT_TRUE(volume.charsets_registered());
  EXPECT_EQ(volume.root_path(), root);
  EXPECT_EQ(volume.cnid_backend(), "dbd");
  // The settings above have no such line, so absence must show as no value and not as an empty
  // string.
  EXPECT_EQ(volume.cnid_dbpath(), std::nullopt);
  EXPECT_EQ(volume.cnid_dbd_port(), 4700);
  EXPECT_TRUE(volume.has_volume_option(VOL_OPT_READONLY | VOL_OPT_NODEV));
  EXPECT_FALSE(volume.has_volume_option(VOL_OPT_PRODOS));
  EXPECT_EQ(volume.adouble_version(), ADOUBLE_OSX);
  EXPECT_EQ(volume.adouble_path(), &ad_path_osx);
  // Asking the registry again by name must give the number the load stored, so this relies on a
  // repeated name keeping its number.
  EXPECT_EQ(volume.mac_charset(), add_charset("MAC_ROMAN"));
  EXPECT_EQ(volume.volume_charset(), add_charset("UTF8"));
}

TEST(VolumeSettings, KeepsCharsetsUnregisteredUnlessAsked) {
  temp_tree tree;
  tree.make_volume("share", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n");
  const vinfo::volume_settings volume(tree.path("share"));
  ASSERT_TRUE(volume.loaded());
  EXPECT_FALSE(volume.charsets_registered());
  EXPECT_EQ(volume.mac_charset(), std::nullopt);
  // The raw record holds a plain 0 here; only the accessor tells that apart from a registered
  // number.
  EXPECT_EQ(volume.record().mac_charset, 0);
}

TEST(VolumeSettings, TellsAFailedLoadAndKeepsTheRootItFound) {
  temp_tree tree;
  // The marker directory exists but holds no .volinfo, so the search for the root succeeds and the
  // load fails after it.
  tree.make_dir("no_settings/.AppleDesktop");
  testing::internal::CaptureStderr();
  const vinfo::volume_settings missing_file(tree.path("no_settings"));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(missing_file);
  EXPECT_EQ(missing_file.root_path(), tree.path("no_settings") + "/");

  // This resolves to the top of the tree, which has no marker, so there is no root to keep.
  const vinfo::volume_settings no_volume(tree.path("no_settings/.."));
  EXPECT_FALSE(no_volume);
  EXPECT_EQ(no_volume.root_path(), std::nullopt);
}

TEST(VolumeSettings, MovesOwnershipOfTheTexts) {
  temp_tree tree;
  tree.make_volume("a", "CNIDBACKEND:first\n");
  tree.make_volume("b", "CNIDBACKEND:second\n");
  vinfo::volume_settings a(tree.path("a"));
  vinfo::volume_settings moved(std::move(a));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is part of the type
  // The moved-from object must let go of its texts, since the new owner now holds them.
  EXPECT_EQ(a.cnid_backend(), std::nullopt);
  EXPECT_EQ(moved.cnid_backend(), "first");

  vinfo::volume_settings b(tree.path("b"));
  moved = std::move(b);  // releases "first"; a leak would show under LeakSanitizer
  EXPECT_EQ(moved.cnid_backend(), "second");
  EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vinfo_test
