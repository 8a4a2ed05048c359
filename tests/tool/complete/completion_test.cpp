// The bash completion, sourced in a bash subshell and asked as bash asks
// it: commands, options, option values (lint codes, fields) and paths; and
// the zsh completion, typed into an interactive zsh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/commands.hpp"
#include "common/lint_codes.hpp"
#include "common/option_table.hpp"
#include "keyword_tables.hpp"
#include "support/run_program.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Checks what the shell completions offer for a partly typed command line. completions() sources
// the bash script in a new bash, sets the variables bash would set and reads back COMPREPLY;
// zsh_completion() has a helper script type the line into zsh and returns the text shown. Expected
// words come from literals or from the tool's own tables of codes, keys and options, so a new
// table row is covered at once. The zsh checks are left out where zsh is not installed.
const std::string source_dir = VOLINFO_SOURCE_DIR;
const std::string tool = VOLINFO_TOOL_PATH;
// Where the completions find the volinfo they ask.
const std::string tool_dir = tool.substr(0, tool.rfind('/'));

// What the completion offers for the words WORDS (the last one being
// completed), one a line.
std::vector<std::string> completions(const std::vector<std::string> &words,
                                     const std::string &directory = {}) {
  // Puts the built tool first in PATH, because the completion runs volinfo to learn its words.
  // Status 9 tells a completion that was not registered from other failures. The words go between
  // single quotes, so none of them may contain one.
  std::string script =
      "PATH='" + tool_dir + "':$PATH\n" + "source '" + source_dir + "/completions/volinfo.bash'\n" +
      "complete -p volinfo | grep -q -- '-F _volinfo volinfo$' || exit 9\n" + "COMP_WORDS=(";
  for (const std::string &word : words) script += " '" + word + "'";
  // COMP_CWORD is the index of the word being completed, here always the last: 2 for {"volinfo",
  // "policy", "sh"}. The list must not be empty, as size() - 1 would wrap round.
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\nCOMPREPLY=()\n_volinfo 2>/dev/null\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  // Paths are completed relative to the working directory, so a test of paths passes the root of
  // its tree.
  const program_result run = run_program({"/bin/bash", "-c", script}, directory);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> offered;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // printf prints one empty line for an empty array. Dropping it makes "nothing offered" an
    // empty vector.
    if (!line.empty()) offered.push_back(line);
  }
  return offered;
}

using words = std::vector<std::string>;

TEST(BashCompletion, OffersCommandsOptionsAndTheirValues) {
  // The order counts too: the vectors are compared as they come, without sorting.
  EXPECT_EQ(completions({"volinfo", ""}),
            (words{"show", "root", "lint", "set", "unset", "edit", "get", "check", "policy", "help",
                   "--help", "--version"}));
  EXPECT_EQ(completions({"volinfo", "policy", "sh"}), words{"show"});
  EXPECT_EQ(completions({"volinfo", "get", "/srv/share", "CNIDDBDP"}), words{"CNIDDBDPORT"});
  // get takes no keyword after the field, so nothing is offered, whereas set --add below offers
  // READONLY in that position.
  EXPECT_EQ(completions({"volinfo", "get", "/srv/share", "VOLUME_OPTS", "RE"}), words{});
  EXPECT_EQ(completions({"volinfo", "set", "/srv/share", "VOL"}),
            (words{"VOL_CHARSET", "VOLUME_OPTS", "VOLCASEFOLD"}));
  EXPECT_EQ(completions({"volinfo", "set", "--add", "/srv/share", "VOLUME_OPTS", "READ"}),
            words{"READONLY"});
  EXPECT_EQ(completions({"volinfo", "li"}), words{"lint"});
  EXPECT_EQ(completions({"volinfo", "help", "ch"}), words{"check"});
  EXPECT_EQ(completions({"volinfo", "lint", "--ig"}), words{"--ignore="});
  EXPECT_EQ(completions({"volinfo", "check", "--format=j"}), words{"--format=json"});
  // Bash splits the line at "=", so the value is a word of its own and is offered bare. In the
  // next case the option and its list come as one word, and the offer has to repeat all that was
  // typed before the last comma.
  EXPECT_EQ(completions({"volinfo", "lint", "--ignore", "=", "carr"}), words{"carriage-return"});
  EXPECT_EQ(completions({"volinfo", "lint", "--ignore=carriage-return,rep"}),
            words{"--ignore=carriage-return,repeated-key"});
  // What was typed is offered back only when it is known: no stray bytes.
  EXPECT_EQ(completions({"volinfo", "lint", "--ignore=\x1b[2J,rep"}), words{});
  EXPECT_EQ(completions({"volinfo", "show", "--field", "=", "root"}), words{"root_path"});
}

TEST(BashCompletion, KnowsEveryLintCode) {
  words codes;
  // The table ends with a row whose code is null. Its order is the order expected of the
  // completion.
  for (const volinfo_tool::lint_code *row = volinfo_tool::lint_codes; row->code; ++row) {
    codes.push_back(row->code);
  }
  EXPECT_EQ(completions({"volinfo", "lint", "--ignore", "=", ""}), codes);
}

TEST(BashCompletion, KnowsEveryKeyAndKeyword) {
  words keys, options, casefold;
  // The three tables also end with a null keyword. They are the ones the library reads settings
  // by, so a key added there must show up in the completion.
  for (const vinfo::key_row *row = vinfo::info_options; row->keyword; ++row) {
    keys.push_back(row->keyword);
  }
  for (const vinfo::flag_row *row = vinfo::vol_opt_names; row->keyword; ++row) {
    options.push_back(row->keyword);
  }
  for (const vinfo::flag_row *row = vinfo::vol_opt_casefold; row->keyword; ++row) {
    casefold.push_back(row->keyword);
  }
  EXPECT_EQ(completions({"volinfo", "set", "/srv/share", ""}), keys);
  // After VOLUME_OPTS or VOLCASEFOLD the words are the keywords of that key, each from its own
  // table.
  EXPECT_EQ(completions({"volinfo", "unset", "/srv/share", "VOLUME_OPTS", ""}), options);
  EXPECT_EQ(completions({"volinfo", "set", "/srv/share", "VOLCASEFOLD", ""}), casefold);
}

TEST(BashCompletion, OffersEveryFieldThatShowTakes) {
  const words fields = completions({"volinfo", "show", "--field", "=", ""});
  // Without the count an empty offer would pass, since the loop would have nothing to try.
  EXPECT_EQ(fields.size(), 14u);
  for (const std::string &field : fields) {
    // Runs the tool with each field offered, which shows that the completion has no field that
    // show refuses.
    const program_result run = run_program(
        {VOLINFO_TOOL_PATH, "show", "--field=" + field, source_dir + "/examples/volume"});
    EXPECT_EQ(run.exit_status, 0) << field;
  }
}

TEST(BashCompletion, OffersPaths) {
  temp_tree tree;
  tree.make_dir("volumes/alpha");
  tree.write_file("volumes/apple.volinfo", "");
  words offered = completions({"volinfo", "lint", "volumes/a"}, tree.path(""));
  // Sorted, because the order in which paths are offered is not what is tested.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (words{"volumes/alpha", "volumes/apple.volinfo"}));
}

// What zsh shows after TYPED and a tab, its terminal controls taken out.
std::string zsh_completion(const std::string &typed) {
  // -f keeps the user's startup files out, so that settings on the machine cannot change what is
  // offered.
  const program_result run =
      run_program({"/usr/bin/zsh", "-f", source_dir + "/tests/support/zsh_complete.zsh",
                   source_dir + "/completions", tool_dir, typed});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The first alternative removes a whole escape sequence; if the ESC byte alone were taken, "[2J"
  // would stay in the text. The second removes single control bytes but spares tab and line feed,
  // which separate the words of a listing.
  static const std::regex controls("\x1b\\[[0-9;?]*[A-Za-z]|[\x01-\x08\x0b-\x1f]");
  return std::regex_replace(run.out, controls, "");
}

TEST(ZshCompletion, OffersCommandsOptionsAndTheirValues) {
  if (access("/usr/bin/zsh", X_OK) != 0) GTEST_SKIP() << "no zsh here";
  // The space after lint matters: a lone match is completed and closed with one. An option that
  // takes a value ends in "=" instead, as --wait= does.
  EXPECT_NE(zsh_completion("volinfo li").find("volinfo lint "), std::string::npos);
  EXPECT_NE(zsh_completion("volinfo check --wa").find("volinfo check --wait="), std::string::npos);
  EXPECT_NE(zsh_completion("volinfo set /srv/share VOLC").find("VOLCASEFOLD"), std::string::npos);
  EXPECT_NE(zsh_completion("volinfo show --field=root").find("--field=root_path"),
            std::string::npos);
  const std::string commands = zsh_completion("volinfo ");
  for (const char *command : {"show", "root", "lint", "check", "set", "unset", "help"}) {
    EXPECT_NE(commands.find(std::string(command) + " "), std::string::npos) << command;
  }
}

// After "--", each shell offers every option of the command's table and no
// other: the completion asks the tool, which reads by the same rows.
TEST(Completion, OffersEachCommandsOptionsFromItsTable) {
  const bool have_zsh = access("/usr/bin/zsh", X_OK) == 0;
  for (const volinfo_tool::command_syntax *syntax :
       {&volinfo_tool::show_syntax, &volinfo_tool::root_syntax, &volinfo_tool::lint_syntax,
        &volinfo_tool::check_syntax, &volinfo_tool::set_syntax, &volinfo_tool::unset_syntax,
        &volinfo_tool::get_syntax, &volinfo_tool::policy_syntax, &volinfo_tool::edit_syntax}) {
    words table;
    for (const volinfo_tool::option_row &row : syntax->options) {
      // An option that takes a value is offered with "=" and one without is bare: a row "wait"
      // with a value becomes "--wait=".
      table.push_back(std::string("--") + row.name + (row.value != nullptr ? "=" : ""));
    }
    // Offered for each command but not a row of its table, so it is added by hand.
    table.push_back("--help");
    words offered = completions({"volinfo", syntax->name, "--"});
    std::sort(offered.begin(), offered.end());
    std::sort(table.begin(), table.end());
    // Both lists are sorted and compared whole, so a missing option fails and so does one too
    // many. For zsh the text on the screen is searched for each option.
    EXPECT_EQ(offered, table) << syntax->name << ": bash";
    if (!have_zsh) continue;
    const std::string shown = zsh_completion(std::string("volinfo ") + syntax->name + " --");
    for (const std::string &option : table) {
      // A listing shows "--wait=" as "--wait=", a lone match is typed out.
      EXPECT_NE(shown.find(option), std::string::npos) << syntax->name << ": zsh\n" << shown;
    }
  }
}

// The same line typed into either shell offers the same words: one table
// drives both.
TEST(Completion, BashAndZshOfferTheSameWordsForTheSamePositions) {
  const struct {
    std::string typed;
    words offered;  // empty: nothing at all
  } cases[] = {
      {"volinfo li", {"lint"}},
      {"volinfo help ch", {"check"}},
      {"volinfo check --color=", {"auto", "always", "never"}},
      {"volinfo lint --ignore=carr", {"carriage-return"}},
      {"volinfo show --field=root", {"root_path"}},
      {"volinfo set /srv/share VOLC", {"VOLCASEFOLD"}},
      {"volinfo set /srv/share VOLUME_OPTS READ", {"READONLY"}},
      {"volinfo set /srv/share VOLCASEFOLD MTOUL", {"MTOULOWER"}},
      {"volinfo set /srv/share ADOUBLE_VER o", {"osx"}},
      {"volinfo set --a", {"--add"}},
      // A short option without a value takes no word after it.
      {"volinfo set -a /srv/share VOLUME_OPTS READ", {"READONLY"}},
      {"volinfo unset --q", {"--quiet"}},
      {"volinfo unset --a", {}},
      {"volinfo get /srv/share CNIDDBDH", {"CNIDDBDHOST"}},
      {"volinfo root --n", {"--null"}},
      // After "--" a word that begins with "-" is an operand: here the PATH.
      {"volinfo set -- -p VOL", {"VOL_CHARSET", "VOLUME_OPTS", "VOLCASEFOLD"}},
      {"volinfo check --format=pro", {"prometheus"}},
  };
  const bool have_zsh = access("/usr/bin/zsh", X_OK) == 0;
  for (const auto &c : cases) {
    // Bash breaks words at "=" as well as at spaces.
    words typed;
    std::istringstream split(c.typed);
    for (std::string word; split >> word;) {
      // "--ignore=carr" becomes the three words "--ignore", "=" and "carr", and "--color=" ends in
      // an empty word, for which all values are offered.
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos) {
        typed.push_back(word);
      } else {
        typed.insert(typed.end(), {word.substr(0, equals), "=", word.substr(equals + 1)});
      }
    }
    // Reading with >> drops a space at the end, yet to a shell it means that a new, still empty
    // word is being completed.
    if (c.typed.back() == ' ') typed.push_back("");
    EXPECT_EQ(completions(typed), c.offered) << "bash: " << c.typed;
    if (!have_zsh) continue;
    const std::string shown = zsh_completion(c.typed);
    // What zsh wrote after the last copy of the typed line. It is needed for the cases with no
    // offer, where nothing but blanks and line ends may follow.
    const std::string after = shown.substr(shown.rfind(c.typed) + c.typed.size());
    for (const std::string &word : c.offered) {
      EXPECT_NE(shown.find(word), std::string::npos) << "zsh: " << c.typed << "\n" << shown;
    }
    if (c.offered.empty()) {
      EXPECT_EQ(after.find_first_not_of(" \r\n"), std::string::npos) << "zsh: " << c.typed << "\n"
                                                                     << shown;
    }
  }
}

}  // namespace
}  // namespace vinfo_test
