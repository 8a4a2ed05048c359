// Every copy a load makes fails once, in turn: the result and the message
// must be those of the failure table, the record must hold nothing that
// dangles, and (under LeakSanitizer) nothing may leak.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/failing_strdup.h"
#include "support/loaded_record.hpp"
#include "support/record_fields.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Reading every text through and releasing it shows, under AddressSanitizer,
// any that dangles or is released twice.
void expect_sound_texts(const volinfo &vi) {
  for (const char *text : {vi.root_path, vi.cnid_backend, vi.cnid_dbpath, vi.volume_codepage,
                           vi.mac_codepage, vi.cnid_dbd_host}) {
    if (text != nullptr) {
      EXPECT_LT(std::strlen(text), 4096u);
    }
  }
}

TEST(AllocationFailures, EveryCopyOfALoadFailsOnceInTurn) {
  temp_tree tree;
  // Copies in order: the root, one per text line; the second host line is
  // longer than the first, so it needs a copy of its own.
  const char *const lines[] = {
      "MAC_CHARSET:MAC_ROMAN\n", "VOL_CHARSET:UTF8\n",      "CNIDBACKEND:dbd\n",
      "CNID_DBPATH:/var/db\n",   "CNIDDBDHOST:localhost\n", "CNIDDBDHOST:cnid.example.org\n",
  };
  std::string settings = "VOLUME_OPTS:PRODOS \nADOUBLE_VER:osx\n";
  for (const char *line : lines) settings += line;
  tree.make_volume("share", settings);

  load_outcome complete;
  vinfo_test_fail_strdup_call(0);
  load(tree.path("share"), complete);
  const int copies = vinfo_test_strdup_calls();
  ASSERT_EQ(complete.result, 0);
  ASSERT_EQ(copies, 7);

  for (int failing = 1; failing <= copies; ++failing) {
    SCOPED_TRACE("copy " + std::to_string(failing) + " fails");
    load_outcome outcome;
    vinfo_test_fail_strdup_call(failing);
    load(tree.path("share"), outcome);
    vinfo_test_fail_strdup_call(0);
    EXPECT_EQ(outcome.messages, "strdup: Cannot allocate memory");
    expect_sound_texts(outcome.vi);

    record_fields expected = fields_of(complete.vi);
    if (failing == 1) {  // the root's copy: the load fails with a cleared record
      EXPECT_EQ(outcome.result, -1);
      EXPECT_EQ(outcome.vi.root_path, nullptr);
      EXPECT_EQ(fields_of(outcome.vi), record_fields{});
      continue;
    }
    EXPECT_EQ(outcome.result, 0);
    EXPECT_STREQ(outcome.vi.root_path, complete.vi.root_path);
    switch (failing) {  // the field whose copy failed is absent
      case 2: expected.mac_codepage.reset(); break;
      case 3: expected.volume_codepage.reset(); break;
      case 4: expected.cnid_backend.reset(); break;
      case 5: expected.cnid_dbpath.reset(); break;
      case 6: break;  // the next host line sets the host again
      case 7: expected.cnid_dbd_host.reset(); break;
    }
    EXPECT_EQ(fields_of(outcome.vi), expected);
  }
}

}  // namespace
}  // namespace vinfo_test
