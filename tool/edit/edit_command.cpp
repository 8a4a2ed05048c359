// volinfo edit PATH: a volume's settings file in the administrator's
// editor, as visudo and crontab -e give theirs: edited on a copy, linted
// before it goes in, put in place as set writes, and only if no one
// changed the file meanwhile.  No lock is held while the editor runs, so
// the server's loads never wait for the administrator.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "common/commands.hpp"
#include "common/escaped_text.hpp"
#include "common/option_table.hpp"
#include "common/policy/finding_policy.hpp"
#include "common/settings/change_report.hpp"
#include "common/settings/settings_change.hpp"
#include "common/settings/settings_lint.hpp"
#include "common/shared_options.hpp"
#include "common/tool_messages.hpp"
#include "common/volume_locator.hpp"
#include "volinfo/tool_settings_file.hpp"

extern char **environ;

namespace volinfo_tool {

const command_syntax edit_syntax = {
    "edit",
    {{"PATH", 1, 1, operand_completion::paths}},
    "edit a volume's settings file in $VISUAL or $EDITOR, safely",
    "Open the settings file of the volume that holds PATH (or a new one) in\n"
    "$VISUAL, else $EDITOR, else vi, on a copy in a private folder.  Once the\n"
    "editor ends, the copy is linted with the policy in force; what lint\n"
    "would report refuses it: on a terminal the findings are shown and the\n"
    "question asked whether to edit again, otherwise the findings are\n"
    "printed and nothing changes.  A sound copy is put in place as volinfo\n"
    "set writes: under the write lock, only if the file still holds what was\n"
    "copied, at once, with the old file's owner, group and mode.  No lock is\n"
    "held while the editor runs, and the copy is removed in every case.\n" POLICY_HELP,
    {policy_row, wait_row("give up when a lock is not granted in time\n"
                          "(default: 5 seconds)\n")},
    "Exit status: 0 when the file was changed or left as it was; 1 when the\n"
    "edited text has findings and was not put in place; 2 on a usage error\n"
    "or an error in the policy; 3 when no volume is found, the editor\n"
    "failed, the file changed while it was edited, or it could not be\n"
    "read or written.\n"};

namespace {

// A private folder that holds the copy the editor works on, removed with
// all it holds when this goes.
class scratch_copy {
  static constexpr char copy_name[] = "volinfo";

 public:
  scratch_copy() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/volinfo-edit.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  // With whatever the editor left beside the copy (a backup, a swap
  // file): the folder is this process's alone.
  ~scratch_copy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  scratch_copy(const scratch_copy &) = delete;
  scratch_copy &operator=(const scratch_copy &) = delete;

  bool made() const { return !folder_.empty(); }
  // Named for the file it copies, so that the editor may know its kind.
  std::string file() const { return folder_ + "/" + copy_name; }

  // Writes TEXT to the copy, the user's alone.
  bool write(const std::string &text) const {
    const vinfo::descriptor fd(
        open(file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::size_t done = 0;
    while (fd.get() >= 0 && done < text.size()) {
      const ssize_t put = ::write(fd.get(), text.data() + done, text.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return fd.get() >= 0;
  }

  // The copy's text, read back as a settings file is read: a regular file,
  // within the loader's bound, through the module's reader; nothing after
  // a message.
  std::optional<std::string> read(const wait_limit &wait) const {
    const vinfo::descriptor folder(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<settings_text> text =
        read_settings_text(folder.get(), copy_name, file(), wait);
    if (text && !text->exists) tool_error("the edited copy %s is gone\n", escaped(file()).c_str());
    if (!text || !text->exists) return std::nullopt;
    return text->content;
  }

 private:
  std::string folder_;
};

// Runs the editor the environment names on FILE, as git and crontab run
// it: through the shell, so that "$EDITOR" may hold arguments.  While it
// runs, an interrupt or a quit goes to the editor alone, so that the copy
// is always cleaned away.  False after a message when it failed or was
// killed.
bool run_editor(const std::string &file) {
  const char *visual = std::getenv("VISUAL");
  const char *editor = std::getenv("EDITOR");
  const std::string command = visual != nullptr && *visual != '\0'   ? visual
                              : editor != nullptr && *editor != '\0' ? editor
                                                                     : "vi";
  const std::string script = command + " \"$1\"";
  const char *const argv[] = {"sh", "-c", script.c_str(), "sh", file.c_str(), nullptr};
  struct sigaction ignore {
  }, old_interrupt{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/bin/sh", nullptr, &attributes,
                                  const_cast<char *const *>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  while (spawned == 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (spawned != 0) {
    tool_error("cannot run the editor %s: %s\n", escaped(command).c_str(), std::strerror(spawned));
    return false;
  }
  if (WIFSIGNALED(status)) {
    tool_error("the editor %s was killed by signal %d; nothing is written\n",
               escaped(command).c_str(), WTERMSIG(status));
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    tool_error("the editor %s exited with %d; nothing is written\n", escaped(command).c_str(),
               WEXITSTATUS(status));
    return false;
  }
  return true;
}

// Prints each finding as lint prints it, naming FILE, and counts them.
class finding_lines : public finding_sink {
 public:
  explicit finding_lines(const std::string &file) : file_(escaped(file)) {}
  void found(const finding &f) override {
    ++count;
    const std::string where = f.line == 0 ? file_ : file_ + ":" + std::to_string(f.line);
    std::printf("%s: %s: %s [%s]\n", where.c_str(), severity_name(f.severity),
                escaped(f.message).c_str(), f.code.c_str());
    if (!f.hint.empty()) std::printf("%s: note: %s\n", where.c_str(), escaped(f.hint).c_str());
  }
  unsigned count = 0;

 private:
  std::string file_;
};

// Whether the user, asked on the terminal, wants to edit again.
bool asked_to_edit_again() {
  for (;;) {
    std::fputs("What now? (e)dit again, e(x)it without saving: ", stderr);
    std::fflush(stderr);
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) return false;
    if (answer[0] == 'e' || answer[0] == 'E') return true;
    if (answer[0] == 'x' || answer[0] == 'X') return false;
  }
}

struct edit_options : policy_options {};

int edit_settings(edit_options &options) {
  if (!options.policy.read()) return exit_usage;
  const std::optional<settings_dir> found = locate_settings_dir_for_writing(options.operands[0]);
  if (!found) return exit_not_looked;
  const std::string &shown = found->file_name;
  const std::optional<settings_text> now =
      read_settings_text(found->dir.get(), vinfo::settings_name, shown, options.wait);
  if (!now) return exit_not_looked;
  const scratch_copy copy;
  if (!copy.made() || !copy.write(now->content)) {
    tool_error("cannot make a copy of %s to edit: %s\n", escaped(shown).c_str(),
               std::strerror(errno));
    return exit_not_looked;
  }
  const bool on_terminal = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  std::string edited;
  for (;;) {
    if (!run_editor(copy.file())) return exit_not_looked;
    const std::optional<std::string> read_back = copy.read(options.wait);
    if (!read_back) return exit_not_looked;
    edited = *read_back;
    if (edited == now->content) {
      tool_note("%s: unchanged\n", escaped(shown).c_str());
      return exit_ok;
    }
    finding_lines printed(shown);
    policy_filter judged(options.policy, found->root, printed);
    lint_report report;
    if (!lint_text(edited, judged, report)) {
      tool_error("cannot lint the edited copy of %s: %s\n", escaped(shown).c_str(),
                 std::strerror(errno));
      return exit_not_looked;
    }
    std::fflush(stdout);
    if (printed.count == 0) break;
    tool_note("%s: not changed: the edited text has %u finding%s\n", escaped(shown).c_str(),
              printed.count, printed.count == 1 ? "" : "s");
    if (!on_terminal || !asked_to_edit_again()) return exit_problems;
  }
  wanted_change replacement{change_kind::replace_text, {}, {}};
  replacement.text = edited;
  replacement.original = now->content;
  const change_result result = change_settings_file(found->dir.get(), vinfo::settings_name, shown,
                                                    replacement, {false, false, options.wait});
  if (result.outcome == change_outcome::refused || result.outcome == change_outcome::failed) {
    return exit_not_looked;
  }
  tool_note("%s: %s\n", escaped(shown).c_str(), change_word(result.outcome, false));
  return exit_ok;
}

}  // namespace

const command edit_command = command_of<edit_options, edit_settings>(edit_syntax);

}  // namespace volinfo_tool
