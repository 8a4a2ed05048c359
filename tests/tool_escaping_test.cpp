// No output of the tool carries a control character raw, whatever a
// settings file or a directory name holds: C0 controls, DEL, C1 controls
// (as UTF-8 and as stray bytes), the bidirectional controls and the
// characters that show as nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

const std::string tool = VOLINFO_TOOL_PATH;

// Terminal sequences, C1 and bidirectional controls, DEL, stray bytes.
const std::string hostile = std::string("\x1b]2;title\x07\x1b[2J\x01\x7f") +
                            "\xc2\x9b"
                            "31m"
                            "\x9b"
                            "\xe2\x80\xae"
                            "\xe2\x81\xa6"
                            "\r"
                            // Characters that show as nothing: a zero-width
                            // space, the line separator, the byte order mark,
                            // the Arabic letter mark, a tag.
                            "\xe2\x80\x8b"
                            "\xe2\x80\xa8"
                            "\xef\xbb\xbf"
                            "\xd8\x9c"
                            "\xf3\xa0\x80\x81";

// The first control in OUTPUT that a terminal would act on, described, or
// an empty text.
std::string raw_control(const std::string &output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<unsigned char>(output[i]);
    const auto next = [&](std::size_t k) {
      return i + k < output.size() ? static_cast<unsigned char>(output[i + k]) : 0;
    };
    const bool stray_c1 = byte >= 0x80 && byte <= 0x9f &&
                          (i == 0 || static_cast<unsigned char>(output[i - 1]) < 0x80);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f || stray_c1 ||
        (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) ||
        (byte == 0xe2 && next(1) == 0x80 && next(2) >= 0xaa && next(2) <= 0xae) ||
        (byte == 0xe2 && next(1) == 0x81 && next(2) >= 0xa6 && next(2) <= 0xa9) ||
        (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0x8b || next(2) == 0xa8)) ||
        (byte == 0xef && next(1) == 0xbb && next(2) == 0xbf) || (byte == 0xd8 && next(1) == 0x9c) ||
        (byte == 0xf3 && next(1) == 0xa0)) {
      return "byte " + std::to_string(byte) + " at " + std::to_string(i) +
             " in: " + output.substr(i < 40 ? 0 : i - 40, 80);
    }
  }
  return {};
}

TEST(ToolEscaping, NoOutputOfAnyCommandHoldsAControlRaw) {
  temp_tree tree;
  const std::string volume = "vol" + hostile + "\n" + "name";
  tree.make_volume(volume, "MAC_CHARSET:MAC" + hostile + "\nVOL_CHARSET:UTF8\n" + "KEY" + hostile +
                               ":value" + hostile + "\nCNIDBACKEND:dbd" + hostile +
                               "\nVOLUME_OPTS:USEDOTS OPT" + hostile + " \nK" + hostile + ":\n" +
                               "ADOUBLE_VER:v" + hostile + "\nCNIDDBDPORT:4" + hostile + "\n");
  const std::string no_volume = tree.make_dir("plain" + hostile);
  const std::string root = tree.path(volume);
  const std::vector<std::vector<std::string>> runs = {
      {"show", root},
      {"show", "--json", root},
      {"show", no_volume},
      {"lint", root},
      {"lint", "--format=json", root},
      {"lint", no_volume},
      {"lint", no_volume + "/missing" + hostile},
      {"check", tree.path("")},
      {"check", "--format=json", tree.path("")},
      {"root", no_volume},
      {"frobnicate" + hostile},
      {"show", "--" + hostile, root},
      {"lint", "-" + hostile, root},
  };
  for (const auto &arguments : runs) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const program_result run = run_program(argv);
    EXPECT_EQ(raw_control(run.out), "") << arguments.front() << " " << arguments.back();
    EXPECT_EQ(raw_control(run.err), "") << arguments.front() << " " << arguments.back();
  }
}

TEST(ToolEscaping, RootWritesTheNameAsItIsOnlyWhenNotOnATerminal) {
  temp_tree tree;
  const std::string root = tree.make_volume("vol" + hostile, "");
  const program_result piped = run_program({tool, "root", root});
  EXPECT_EQ(piped.out, root + "\n") << "for cd \"$(volinfo root ...)\"";
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a terminal";
  const program_result on_terminal =
      run_program({"/usr/bin/script", "-qec", "'" + tool + "' root '" + root + "'", "/dev/null"});
  std::string shown = on_terminal.out;
  // The terminal's own line end.
  if (shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\r\n") == 0) {
    shown.resize(shown.size() - 2);
  }
  EXPECT_EQ(raw_control(shown), "");
  EXPECT_NE(shown.find("vol\\x1b]2;title"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vinfo_test
