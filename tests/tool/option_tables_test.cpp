// Each command's option table against everything else that lists its
// options: the manual page's SYNOPSIS and its COMMANDS entry and --help
// name each option of the table and no other.  (The completions ask the
// tool, and so the table, itself: completion_test holds what they offer.)
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/commands.hpp"
#include "common/option_table.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

using names = std::set<std::string>;

const std::string tool = VOLINFO_TOOL_PATH;
const std::string source_dir = VOLINFO_SOURCE_DIR;

std::string text_of(const std::string &file) {
  return contents(source_dir + "/" + file);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The long options TEXT names ("--dry-run"), without their values.
names options_in(const std::string &text) {
  static const std::regex option(R"(--([a-z][a-z-]*[a-z]))");
  names found;
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

names table_of(const volinfo_tool::command_syntax &syntax) {
  names table;
  for (const volinfo_tool::option_row &row : syntax.options) table.insert(row.name);
  return table;
}

// The manual page's source, its escaped hyphens made plain.
std::vector<std::string> manual_lines() {
  std::string manual = text_of("docs/volinfo.1");
  for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
  return lines_of(manual);
}

// What the SYNOPSIS gives COMMAND: the lines from ".B volinfo COMMAND" (and
// ".B volinfo COMMAND --fix") to the next ".br".
std::string synopsis_of(const std::string &command) {
  std::string text;
  bool in = false;
  for (const std::string &line : manual_lines()) {
    if (line.rfind(".SH DESCRIPTION", 0) == 0) break;
    if (line == ".B volinfo " + command || line.rfind(".B volinfo " + command + " ", 0) == 0) {
      in = true;
    } else if (line == ".br") {
      in = false;
    }
    if (in) text += line + "\n";
  }
  return text;
}

// COMMAND's entry in COMMANDS: from its ".BI COMMAND" tag to the next
// command's.
std::string entry_of(const std::string &command) {
  static const std::regex tag(R"(^\.BI? ([a-z]+) ")");
  std::string text;
  bool in_commands = false, in = false;
  for (const std::string &line : manual_lines()) {
    if (line.rfind(".SH ", 0) == 0) {
      in_commands = line == ".SH COMMANDS";
      in = false;
    }
    std::smatch match;
    if (in_commands && std::regex_search(line, match, tag)) in = match[1] == command;
    if (in) text += line + "\n";
  }
  return text;
}

TEST(OptionTables, TheManualHelpAndCompletionsNameEachCommandsOptions) {
  for (const volinfo_tool::command_syntax *syntax :
       {&volinfo_tool::show_syntax, &volinfo_tool::root_syntax, &volinfo_tool::lint_syntax,
        &volinfo_tool::check_syntax, &volinfo_tool::set_syntax, &volinfo_tool::unset_syntax,
        &volinfo_tool::get_syntax, &volinfo_tool::policy_syntax, &volinfo_tool::edit_syntax}) {
    const std::string command = syntax->name;
    const names table = table_of(*syntax);
    names with_help = table;
    with_help.insert("help");
    EXPECT_EQ(options_in(synopsis_of(command)), table) << command << ": the manual's SYNOPSIS";
    EXPECT_EQ(options_in(entry_of(command)), table) << command << ": the manual's COMMANDS";
    const std::string help = run_program({tool, command, "--help"}).out;
    // The option list: the paragraph whose lines begin with an option.
    std::smatch list;
    static const std::regex options_start(R"(\n\n(  -.|      --))");
    ASSERT_TRUE(std::regex_search(help, list, options_start)) << help;
    EXPECT_EQ(options_in(help.substr(static_cast<std::size_t>(list.position(0)))), with_help)
        << command << ": --help";
  }
}

}  // namespace
}  // namespace vinfo_test
