// volinfo show and volinfo root as an administrator runs them: every field
// of the example volume, keywords, escaping, a refused codepage, exit
// statuses and messages, help and version.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/key_table.hpp"
#include "common/record_fields.hpp"
#include "keyword_tables.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"
#include "volinfo.h"

namespace vinfo_test {
namespace {

// Runs the built program as a child process and checks its exit status, standard output and
// standard error. A typical test lays out a volume in a temporary tree, runs the tool on it and
// searches the output for complete lines; the example volume is instead compared as a whole with a
// golden file. Two tests also read the library's own tables, so that expectations follow the rows
// there instead of a list kept by hand. The tests share nothing but the two path constants and the
// golden-file reader, so they can run in any order.
const std::string tool = VOLINFO_TOOL_PATH;
const std::string source_dir = VOLINFO_SOURCE_DIR;

// Returns the golden file's text with the marker replaced by the source directory, so that
// expected paths fit wherever the sources lie. A file that cannot be opened gives an empty string,
// which then shows up as a failed comparison in the caller.
std::string golden(const std::string &name) {
  std::ifstream in(source_dir + "/tests/golden/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string expected = text.str();
  // Each search starts again at the beginning, so the loop ends only if source_dir does not itself
  // contain the marker. The 6 is the marker's length and must change with it.
  for (std::size_t at; (at = expected.find("@ROOT@")) != std::string::npos;) {
    expected.replace(at, 6, source_dir);
  }
  return expected;
}

TEST(ToolShow, PrintsEveryFieldOfTheExampleVolume) {
  const program_result run = run_program({tool, "show", source_dir + "/examples/volume/docs"});
  EXPECT_EQ(run.exit_status, 0);
  // The whole output is compared, so a field that is added, renamed or moved needs the golden file
  // changed too.
  EXPECT_EQ(run.out, golden("show_example.out"));
  EXPECT_EQ(run.err, "");
}

TEST(ToolShow, NamesEveryKeywordOfBothFlagWords) {
  temp_tree tree;
  std::string options = "VOLUME_OPTS:", casefold = "VOLCASEFOLD:";
  std::string option_names, casefold_names;
  // Both tables end with a row whose keyword is null. The settings get a space after each keyword
  // and the expected text a space before it: rows A and B give "A B " in the file and " A B" in
  // the output, so the tool must print in table order.
  for (const vinfo::flag_row *row = vinfo::vol_opt_names; row->keyword; ++row) {
    options += row->keyword + std::string(" ");
    option_names += std::string(" ") + row->keyword;
  }
  for (const vinfo::flag_row *row = vinfo::vol_opt_casefold; row->keyword; ++row) {
    casefold += row->keyword + std::string(" ");
    casefold_names += std::string(" ") + row->keyword;
  }
  tree.make_volume("share",
                   options + "\n" + casefold + "\nMAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n");
  const program_result run = run_program({tool, "show", tree.path("share")});
  EXPECT_EQ(run.exit_status, 0);
  // The names follow the table but the number does not: 0x0007ffe0 is bits 5 to 18, and 0x0000000f
  // below is bits 0 to 3. A keyword with a new bit needs the constant changed here.
  EXPECT_NE(run.out.find("volume_options: 0x0007ffe0" + option_names + "\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("casefold: 0x0000000f" + casefold_names + "\n"), std::string::npos)
      << run.out;
}

TEST(ToolShow, EscapesControlCharactersAndListsTheModulesMessages) {
  temp_tree tree;
  // Each line provokes one form of output: a carriage return kept at the end of a value, a key
  // with nothing after its colon, and two keys that are not known, one of them starting with an
  // escape character. The database host is left out, to tell absent from empty.
  tree.make_volume("share",
                   "CNIDBACKEND:dbd\r\nCNID_DBPATH:\n\x1b[2J:x\nB:y\n"
                   "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:UTF8\n");
  const program_result run = run_program({tool, "show", tree.path("share")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("cnid_backend: dbd\\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cnid_dbpath: (empty)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cnid_dbd_host: (absent)\n"), std::string::npos) << run.out;
  // The two messages are searched for as one string, so they must be adjacent and in the order of
  // the file's lines. They belong to standard output; standard error stays empty.
  EXPECT_NE(run.out.find("messages: unknown volume information: \\x1b[2J, x\n"
                         "messages: unknown volume information: B, y\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(ToolShow, ARefusedCodepageFailsAfterTheWholeRecordIsShown) {
  temp_tree tree;
  tree.make_volume("volume_refused", "MAC_CHARSET:MAC_ROMAN\nVOL_CHARSET:NO-SUCH\n");
  tree.make_volume("mac_refused", "MAC_CHARSET:MAC_NOWHERE\nVOL_CHARSET:UTF8\n");
  const program_result volume = run_program({tool, "show", tree.path("volume_refused")});
  EXPECT_EQ(volume.exit_status, 1);
  EXPECT_NE(volume.out.find("volume_charset: -1 (refused by the charset registry)\n"),
            std::string::npos)
      << volume.out;
  // The Mac charset is still registered when the volume's is refused, and the fields after it are
  // still printed.
  EXPECT_NE(volume.out.find(" MAC_ROMAN\nadouble_version: "), std::string::npos) << volume.out;
  EXPECT_NE(volume.out.find("cnid_dbd_port: 0\n"), std::string::npos) << volume.out;
  EXPECT_NE(volume.out.find("messages: Setting codepage NO-SUCH as volume codepage failed\n"),
            std::string::npos)
      << volume.out;

  const program_result mac = run_program({tool, "show", tree.path("mac_refused")});
  EXPECT_EQ(mac.exit_status, 1);
  // The two refusals are not mirror images: a refused Mac codepage leaves the volume charset at 0,
  // not registered, although UTF8 itself is valid.
  EXPECT_NE(mac.out.find("volume_charset: 0 (not registered)\n"), std::string::npos) << mac.out;
  EXPECT_NE(mac.out.find("mac_charset: -1 (refused by the charset registry)\n"), std::string::npos)
      << mac.out;
  EXPECT_NE(mac.out.find("messages: Setting codepage MAC_NOWHERE as Mac codepage failed\n"),
            std::string::npos)
      << mac.out;
}

TEST(ToolShow, ExitStatusesTellFailureFromMisuse) {
  temp_tree tree;
  // Finding no volume for this directory requires that no directory above the temporary tree holds
  // .AppleDesktop either.
  tree.make_dir("plain");
  tree.make_dir("no_settings/.AppleDesktop");
  // An empty settings file is enough to make this a volume. The case that passes the bare name
  // "file" runs inside it and must still be refused with the advice to write ./file.
  tree.write_file("vol/.AppleDesktop/.volinfo", "");
  tree.write_file("vol/file", "");
  const struct {
    std::vector<std::string> args;
    std::string directory;
    int status;
    std::string err;
  } cases[] = {
      {{"show", tree.path("plain")},
       "",
       3,
       "volinfo: no volume found for " + tree.path("plain") +
           ": no directory from there up to / holds .AppleDesktop\n"},
      {{"show", tree.path("missing")},
       "",
       3,
       "volinfo: cannot access " + tree.path("missing") + ": No such file or directory\n"},
      {{"show", "file"},
       tree.path("vol"),
       3,
       "volinfo: no volume found for file: name its directory too, as in ./file\n"},
      {{"show", tree.path("no_settings")},
       "",
       3,
       // One failure, one message, in the tool's words.
       "volinfo: cannot read the settings of the volume at " + tree.path("no_settings") +
           "/: it has no " + tree.path("no_settings") + "/.AppleDesktop/.volinfo\n"},
      {{}, "", 2, "volinfo: missing command\nTry 'volinfo --help' for more information.\n"},
      {{"show"}, "", 2, "volinfo: show needs a PATH\nTry 'volinfo --help' for more information.\n"},
      {{"show", "a", "b"},
       tree.path(""),
       3,
       "volinfo: cannot access a: No such file or directory\n"
       "volinfo: cannot access b: No such file or directory\n"},
      {{"help", "frobnicate"},
       "",
       2,
       "volinfo: unknown command 'frobnicate'\nTry 'volinfo --help' for more information.\n"},
      {{"show", "--field=no_such_field", "."},
       "",
       2,
       "volinfo: --field names no field of the record; the fields are reserved, root_path, "
       "volume_options, casefold, cnid_backend, cnid_dbpath, volume_codepage, volume_charset, "
       "mac_codepage, mac_charset, adouble_version, adouble_path, cnid_dbd_host, "
       "cnid_dbd_port\n"
       "Try 'volinfo --help' for more information.\n"},
      {{"frobnicate"},
       "",
       2,
       "volinfo: unknown command 'frobnicate'\nTry 'volinfo --help' for more information.\n"},
  };
  for (const auto &c : cases) {
    // The tool's path comes first, so argv.back() is valid as a label even for the case without
    // arguments.
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const program_result run = run_program(argv, c.directory);
    EXPECT_EQ(run.exit_status, c.status) << argv.back();
    EXPECT_EQ(run.err, c.err) << argv.back();
    EXPECT_EQ(run.out, "") << argv.back();
  }
}

TEST(ToolShow, HelpAndVersionGoToStandardOutput) {
  for (const char *option : {"--help", "-h"}) {
    const program_result run = run_program({tool, option});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("Usage: volinfo COMMAND"), std::string::npos);
  }
  const program_result show_help = run_program({tool, "show", "--help"});
  EXPECT_EQ(show_help.exit_status, 0);
  EXPECT_NE(show_help.out.find("Usage: volinfo show [--format=text|json]"), std::string::npos);
  EXPECT_EQ(run_program({tool, "help", "show"}).out, show_help.out);
  const program_result version = run_program({tool, "--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "volinfo " VOLINFO_PROJECT_VERSION "\n");
  // One version: the header's, which the build, the library and the tool
  // all take.
  EXPECT_STREQ(VOLINFO_VERSION_STRING, VOLINFO_PROJECT_VERSION);
  EXPECT_STREQ(volinfo_version(), VOLINFO_PROJECT_VERSION);
  // Minor and patch take two decimal digits each: 1.2.3 gives 10203. The numbers order correctly
  // only while both stay below 100.
  EXPECT_EQ(VOLINFO_VERSION,
            VOLINFO_VERSION_MAJOR * 10000 + VOLINFO_VERSION_MINOR * 100 + VOLINFO_VERSION_PATCH);
}

TEST(ToolRoot, PrintsTheRootTheLoaderUses) {
  temp_tree tree;
  const std::string root = tree.make_volume("vol", "");
  tree.write_file("vol/docs/file", "");
  tree.make_symlink("vol/docs", "link");
  // One start is a regular file and the other a symbolic link to a directory; both must lead up to
  // the same root.
  for (const std::string &start : {tree.path("vol/docs/file"), tree.path("link")}) {
    const program_result run = run_program({tool, "root", start});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, root + "\n");
  }
  const program_result relative = run_program({tool, "root", "./file"}, tree.path("vol/docs"));
  EXPECT_EQ(relative.out, root + "\n");
}

TEST(ToolShow, ShowsTheFieldOfEveryKeyInTheKeyTable) {
  // The editor's and the lint's field names come from the key rows; show
  // names the same fields in text and in JSON, and traces each to its key.
  const std::string volume = source_dir + "/examples/volume";
  const std::string text = run_program({tool, "show", volume}).out;
  const auto json = nlohmann::json::parse(run_program({tool, "show", "--json", volume}).out);
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword != nullptr; ++row) {
    const vinfo::key_row *fact = row;
    // The leading newline ties the name to the start of a line, so a longer name ending the same
    // way does not match. The first line of the output cannot match, so a key's field must not be
    // printed there.
    EXPECT_NE(text.find("\n" + std::string(fact->field) + ": "), std::string::npos) << fact->field;
    EXPECT_TRUE(json[0].at("record").contains(fact->field)) << fact->field;
    const volinfo_tool::record_field *field = volinfo_tool::find_record_field(fact->field);
    // This must be an ASSERT, because the next check dereferences the pointer.
    ASSERT_NE(field, nullptr) << fact->field;
    // Pointers are compared, so key_setting has to return the table's own row and not an equal
    // copy.
    EXPECT_EQ(volinfo_tool::key_setting(*field), fact) << fact->field;
  }
}

}  // namespace
}  // namespace vinfo_test
