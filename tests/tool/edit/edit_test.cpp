// volinfo edit with editors that are scripts: a sound edit, one the lint
// refuses, a file changed while it was edited, a killed editor, a new
// file; and a load run from inside the editor, which no lock holds up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/lock_holder.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;
const std::string codepages = "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n";

class VolinfoEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    volume = tree.make_volume("share", codepages);
    file = volume + ".AppleDesktop/.volinfo";
    chmod(file.c_str(), 0640);
    scratch = tree.make_dir("tmp");
  }

  // Runs volinfo edit on the share with EDITOR set to the shell script
  // SCRIPT, which finds the copy in $1, the settings file in $SETTINGS
  // and the tool in $TOOL.
  program_result edit_with(const std::string &script) {
    tree.write_file("editor", "#!/bin/sh\n" + script);
    chmod(tree.path("editor").c_str(), 0755);
    return run_program(
        {"/usr/bin/env", "-u", "VISUAL", "EDITOR=" + tree.path("editor"), "TMPDIR=" + scratch,
         "SETTINGS=" + file, "TOOL=" + tool, tool, "edit", volume},
        "/");
  }

  // Nothing is left of the copy.
  void expect_no_copy_left() {
    EXPECT_TRUE(fs::is_empty(scratch)) << fs::begin(fs::directory_iterator(scratch))->path();
  }

  temp_tree tree;
  std::string volume, file, scratch;
};

TEST_F(VolinfoEdit, ASoundEditIsPutInPlaceWithTheOldModeAndNoLoadWaitsMeanwhile) {
  // A load and a writer's lock with no wait at all, from inside the
  // editor: no lock is held while it runs.
  const program_result run = edit_with(
      "case $1 in \"$TMPDIR\"/*) ;; *) exit 9 ;; esac\n"  // the copy is below $TMPDIR
      "share=${SETTINGS%/.AppleDesktop/.volinfo}\n"
      "\"$TOOL\" show --wait=0 \"$share\" >/dev/null 2>&1 || exit 7\n"
      "\"$TOOL\" set --dry-run --quiet --wait=0 \"$share\" CNIDBACKEND x; [ $? -le 1 ] || exit 8\n"
      "printf 'CNIDBACKEND:dbd\\n' >>\"$1\"\n");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, file + ": changed\n");
  EXPECT_EQ(contents(file), codepages + "CNIDBACKEND:dbd\n");
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  expect_no_copy_left();
  // An editor that changes nothing changes nothing.
  const program_result same = edit_with("true\n");
  EXPECT_EQ(same.exit_status, 0);
  EXPECT_EQ(same.err, file + ": unchanged\n");
}

TEST_F(VolinfoEdit, WhatTheLintReportsIsRefusedWithoutATerminal) {
  const program_result run = edit_with("printf 'BOGUS:1\\nVOLUME_OPTS:NODEV\\n' >>\"$1\"\n");
  EXPECT_EQ(run.exit_status, 1) << run.err;
  EXPECT_NE(run.out.find(file + ":3: warning: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[unknown-key]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[option-without-space]"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, file + ": not changed: the edited text has 2 findings\n");
  EXPECT_EQ(contents(file), codepages);
  expect_no_copy_left();
}

// On a terminal, as visudo asks: the findings, then "What now?"; edit
// again, and the second, sound text goes in.
TEST_F(VolinfoEdit, OnATerminalItAsksWhetherToEditAgain) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a terminal";
  // Refused twice, asked twice ("E", then "e"), sound the third time.
  tree.write_file("editor",
                  "#!/bin/sh\n"
                  "echo >>\"$1.runs\"\n"
                  "if [ $(wc -l <\"$1.runs\") -ge 3 ]; then\n"
                  "  sed -i /BOGUS/d \"$1\"; printf 'CNIDBACKEND:dbd\\n' >>\"$1\"\n"
                  "else printf 'BOGUS:1\\n' >>\"$1\"; fi\n");
  chmod(tree.path("editor").c_str(), 0755);
  tree.write_file("answers", "E\ne\n");
  const program_result run = run_program(
      {"/bin/sh", "-c",
       "EDITOR='" + tree.path("editor") + "' TMPDIR='" + scratch + "' script -qec \"'" + tool +
           "' edit '" + volume + "'\" /dev/null <'" + tree.path("answers") + "'"});
  EXPECT_NE(run.out.find("[unknown-key]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("What now?"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(file + ": changed"), std::string::npos) << run.out;
  EXPECT_EQ(contents(file), codepages + "CNIDBACKEND:dbd\n");
  expect_no_copy_left();  // the editor's own file beside the copy too
}

TEST_F(VolinfoEdit, AFileChangedWhileItWasEditedIsLeftAsTheOtherWriterLeftIt) {
  const program_result run = edit_with(
      "\"$TOOL\" set --quiet \"${SETTINGS%/.AppleDesktop/.volinfo}\" CNIDBACKEND cdb || exit 7\n"
      "printf 'CNIDBACKEND:dbd\\n' >>\"$1\"\n");
  EXPECT_EQ(run.exit_status, 3) << run.err;
  EXPECT_NE(run.err.find(file + " changed while it was edited; nothing is written"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(contents(file), codepages + "CNIDBACKEND:cdb\n");
  expect_no_copy_left();
}

TEST_F(VolinfoEdit, AKilledOrFailedEditorChangesNothing) {
  for (const char *script : {"printf 'CNIDBACKEND:dbd\\n' >>\"$1\"; kill -9 $$\n",
                             "printf 'CNIDBACKEND:dbd\\n' >>\"$1\"; exit 1\n"}) {
    const program_result run = edit_with(script);
    EXPECT_EQ(run.exit_status, 3) << script << run.err;
    EXPECT_NE(run.err.find("nothing is written"), std::string::npos) << run.err;
    EXPECT_EQ(contents(file), codepages) << script;
    expect_no_copy_left();
  }
}

// An interrupt (^C) at the terminal goes to the editor, which dies of it
// as it would unedited; volinfo lives on to clear the copy away.
TEST_F(VolinfoEdit, AnInterruptEndsTheEditorNotTheCleanUp) {
  if (access("/usr/bin/setsid", X_OK) != 0) GTEST_SKIP() << "no setsid";
  tree.write_file("editor",
                  "#!/bin/sh\nprintf 'CNIDBACKEND:dbd\\n' >>\"$1\"\nkill -INT 0\nsleep 1\n");
  chmod(tree.path("editor").c_str(), 0755);
  // In a session of its own, so that the interrupt reaches that group alone.
  const program_result run =
      run_program({"/usr/bin/env", "-u", "VISUAL", "EDITOR=" + tree.path("editor"),
                   "TMPDIR=" + scratch, "/usr/bin/setsid", "-w", tool, "edit", volume});
  EXPECT_EQ(run.exit_status, 3) << run.err;
  EXPECT_NE(run.err.find("killed by signal 2; nothing is written"), std::string::npos) << run.err;
  EXPECT_EQ(contents(file), codepages);
  expect_no_copy_left();
}

// What cannot be read is not edited: a settings file that is no regular
// file, or one locked for writing past --wait.
TEST_F(VolinfoEdit, WhatCannotBeReadIsNotEdited) {
  {
    const lock_holder holder(file, F_WRLCK);
    tree.write_file("editor", "#!/bin/sh\nexit 9\n");
    chmod(tree.path("editor").c_str(), 0755);
    const program_result run =
        run_program({"/usr/bin/env", "-u", "VISUAL", "EDITOR=" + tree.path("editor"),
                     "TMPDIR=" + scratch, tool, "edit", "--wait=0.2", volume});
    EXPECT_EQ(run.exit_status, 3) << run.err;
    EXPECT_NE(run.err.find("gave up waiting"), std::string::npos) << run.err;
  }
  fs::remove(file);
  fs::create_directory(file);
  const program_result run = edit_with("exit 9\n");
  EXPECT_EQ(run.exit_status, 3) << run.err;
  EXPECT_EQ(run.err, "volinfo: refusing to change " + file + ": it is not a regular file\n");
  expect_no_copy_left();
}

TEST_F(VolinfoEdit, AVolumeWithoutSettingsGetsANewFileItsOwnersAlone) {
  fs::remove(file);
  const program_result run =
      edit_with("printf 'MAC_CHARSET:MAC_ROMAN\\nVOL_CHARSET:UTF8\\n' >\"$1\"\n");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(contents(file), codepages);
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  expect_no_copy_left();
}

}  // namespace
}  // namespace vinfo_test
