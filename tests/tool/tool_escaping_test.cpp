// No output of the tool carries a control character raw, whatever a
// settings file or a directory name holds: C0 controls, DEL, C1 controls
// (as UTF-8 and as stray bytes), the bidirectional controls and the
// characters that show as nothing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "common/escaped_text.hpp"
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

TEST(ToolEscaping, TextIsEscapedAlikeAndNullGivesTheNameAsItIs) {
  // root, show --field and check write a name the same way in text,
  // escaped, terminal or not; --null writes it raw, ended by a NUL byte.
  temp_tree tree;
  const std::string root = tree.make_volume("vol" + hostile, "");
  const std::string shown = "vol\\x1b]2;title\\x07";
  const program_result from_root = run_program({tool, "root", root});
  const program_result from_show = run_program({tool, "show", "--field=root_path", root});
  const program_result from_check = run_program({tool, "check", root});
  EXPECT_EQ(raw_control(from_root.out), "");
  EXPECT_NE(from_root.out.find(shown), std::string::npos) << from_root.out;
  EXPECT_EQ(from_show.out, from_root.out);
  EXPECT_NE(from_check.out.find(from_root.out.substr(0, from_root.out.size() - 1) + "\n"),
            std::string::npos)
      << from_check.out;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"root", "-z", root},
        std::vector<std::string>{"show", "--field=root_path", "--null", root},
        std::vector<std::string>{"check", "-z", root}}) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run_program(argv).out, root + std::string(1, '\0')) << args[0];
  }
}

// The exact bytes that a JSON member of the tool stands for: its byte form
// when it has one, else its text.
std::string exact_bytes(const nlohmann::json &object, const std::string &member) {
  if (!object.contains(member + "_base64")) return object.at(member).get<std::string>();
  const program_result decoded = run_program({"/bin/sh", "-c", "printf %s \"$0\" | base64 -d",
                                              object.at(member + "_base64").get<std::string>()});
  return decoded.out;
}

TEST(ToolEscaping, EveryPrintedFormOfANameLeadsTheNextCommandToTheSameVolume) {
  temp_tree tree;
  for (const std::string &name :
       {std::string("plain vol"), std::string("bad\xffname"), std::string("new\nline\x1b[2J")}) {
    const std::string root = tree.make_volume(name, "");
    const auto same_volume = [&](const std::string &printed, const char *form) {
      const program_result again = run_program({tool, "root", "-z", printed});
      EXPECT_EQ(again.out, root + std::string(1, '\0')) << form << ": " << printed;
    };
    // -z, from root, show --field and check.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"root", "-z", root + "."},
          std::vector<std::string>{"show", "--field=root_path", "-z", root},
          std::vector<std::string>{"check", "-z", root}}) {
      std::vector<std::string> argv{tool};
      argv.insert(argv.end(), args.begin(), args.end());
      const std::string out = run_program(argv).out;
      same_volume(out.substr(0, out.find('\0')), "-z");
    }
    // JSON, with the exact bytes where the text cannot hold them.
    const auto shown = nlohmann::json::parse(run_program({tool, "show", "--json", root}).out);
    same_volume(exact_bytes(shown[0].at("record"), "root_path"), "show --json");
    same_volume(exact_bytes(shown[0], "path"), "show --json path");
    const auto checked = nlohmann::json::parse(run_program({tool, "check", "--json", root}).out);
    same_volume(exact_bytes(checked.at("volumes")[0], "root_path"), "check --json");
    // Text, for a name without controls: what is shown is the name.
    if (name.find_first_of("\n\x1b") == std::string::npos) {
      const std::string text = run_program({tool, "root", root}).out;
      same_volume(text.substr(0, text.size() - 1), "text");
    }
  }
}

TEST(ToolEscaping, JsonSpellsHiddenCodePointsAsEscapesAndThoseBeyondTheBmpAsSurrogatePairs) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"a\x7f", "a\\u007f"},
      {"\xef\xbb\xbf", "\\ufeff"},                                       // U+FEFF
      {"\xf3\xa0\x80\x81", "\\udb40\\udc01"},                            // U+E0001
      {"\xf0\x9d\x85\xb3", "\\ud834\\udd73"},                            // U+1D173
      {"\xf3\xa0\x81\xbf", "\\udb40\\udc7f"},                            // U+E007F
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},  // shown as it is
      {"\xff", "\xff"},  // no UTF-8: left for the encoder's own replacement
  };
  for (const auto &c : cases) EXPECT_EQ(volinfo_tool::json_escaped(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace vinfo_test
