/*
 * Formats each message in memory, flushes standard output and then writes the text to standard
 * error. The variadic functions differ only in their prefix and in whether quiet mode silences
 * them; all of them end in write_message. That function also hands the text to the innermost
 * living kept_messages, which the file-wide pointer names. Each keeper saves the one before it and
 * restores it on destruction, so keepers must end in the reverse order of their construction.
 */
#include "common/tool_messages.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/commands.hpp"

namespace volinfo_tool {

namespace {
kept_messages *keeper = nullptr;
}  // namespace

// Dereferences the keeper unchecked: write_message calls it only after finding one.
void keep_message(const std::string &text) {
  keeper->messages_.push_back(text);
}

kept_messages::kept_messages() : outer_(keeper) {
  keeper = this;
}

kept_messages::~kept_messages() {
  keeper = outer_;
}

namespace {

// Writes TEXT to standard error with one write, so that a line is never
// split, whichever thread writes it.
void write_whole(const std::string &text) {
  // A short write goes on from where it stopped and an interrupted one is repeated; after another
  // error the rest is dropped.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

// FORMAT is a printf format with ARGUMENTS, checked where the callers are.
[[gnu::format(printf, 2, 0)]] void write_message(const char *prefix, const char *format,
                                                 std::va_list arguments) {
  // The measuring pass uses up its argument list, so it works on a copy.
  std::va_list measured;
  va_copy(measured, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  std::fflush(stdout);
  write_whole(prefix + text);
  if (keeper != nullptr) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    keep_message(text);
  }
}

}  // namespace

void tool_error(const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_message("volinfo: ", format, arguments);
  va_end(arguments);
}

namespace {
bool progress_quiet = false;
}  // namespace

void quiet_progress() {
  progress_quiet = true;
}

void tool_progress(const char *format, ...) {
  if (progress_quiet) return;
  std::va_list arguments;
  va_start(arguments, format);
  write_message("volinfo: ", format, arguments);
  va_end(arguments);
}

void tool_note(const char *format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_message("", format, arguments);
  va_end(arguments);
}

int usage_error(const char *message) {
  if (message != nullptr) tool_error("%s\n", message);
  tool_note("Try 'volinfo --help' for more information.\n");
  return exit_usage;
}

int print_help(const char *help) {
  std::fputs(help, stdout);
  return exit_ok;
}

}  // namespace volinfo_tool
