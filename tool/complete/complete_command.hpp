// volinfo __complete WORD...: what the shells' completions offer for the
// last WORD, typed after the WORDs before it, asked of the tool itself (as
// git's and kubectl's completions ask theirs), so that every command,
// option, value and key it offers comes from the tables the tool reads by.
#pragma once

#include <vector>

namespace volinfo_tool {

struct command;

// Prints, for the words ARGV (ARGC of them, the last being completed; none
// stands for one empty word), a first line that says what the shell is to
// offer: "words", then one a line, each maybe followed by a tab and what
// it does; "files" or "dirs", the names the shell finds itself.  Exit
// status 0.
int complete_words(const std::vector<const command *> &commands, int argc, char **argv);

}  // namespace volinfo_tool
