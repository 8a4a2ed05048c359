#include "messages.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "visible_text.hpp"
#include "volinfo.h"

namespace vinfo {
namespace {

// The host's log function.  A reader lock is held while a message is
// delivered, so that once volinfo_set_log returns, the function it replaced
// is no longer being called and its context may go.
pthread_rwlock_t hook_lock = PTHREAD_RWLOCK_INITIALIZER;
volinfo_log_fn *hook_function = nullptr;
void *hook_context = nullptr;

// The longest message: a key and its value from one 4095-byte line, or a
// 4095-byte file name, each byte escaped to at most max_escape_growth, and
// the wording.
constexpr std::size_t message_size = max_escape_growth * 4096 + 256;

// Appends PART to the message in BUFFER at LENGTH, escaped when it comes
// from outside.  What does not fit is cut, leaving room for the terminator.
void append(char *buffer, std::size_t &length, const message_part &part) noexcept {
  const std::size_t room = message_size - 1 - length;
  if (part.from_outside) {
    length += escape_visible(part.text, buffer + length, room);
    return;
  }
  const std::size_t take = part.text.size() < room ? part.text.size() : room;
  std::memcpy(buffer + length, part.text.data(), take);
  length += take;
}

void deliver(const char *message, std::size_t length) noexcept {
  pthread_rwlock_rdlock(&hook_lock);
  if (hook_function != nullptr) {
    hook_function(hook_context, message);
  } else {
    std::fwrite(message, 1, length, stderr);
  }
  pthread_rwlock_unlock(&hook_lock);
}

// The two forms of strerror_r: the GNU one returns the text, the POSIX one
// fills the buffer and returns 0.
[[maybe_unused]] const char *strerror_r_result(const char *text, const char *) noexcept {
  return text;
}
[[maybe_unused]] const char *strerror_r_result(int result, const char *buffer) noexcept {
  return result == 0 ? buffer : "Unknown error";
}

}  // namespace

const char *error_text(int error, char *buffer, std::size_t size) noexcept {
  return strerror_r_result(strerror_r(error, buffer, size), buffer);
}

void log_message(std::initializer_list<message_part> parts) noexcept {
  char message[message_size];
  std::size_t length = 0;
  for (const message_part &part : parts) append(message, length, part);
  message[length] = '\0';
  deliver(message, length);
}

void log_file_error(const char *prefix, const char *file, int error) noexcept {
  char description[error_text_size];
  log_message({fixed(prefix), fixed(" ("), outside(file), fixed("): "),
               fixed(error_text(error, description, sizeof description))});
}

}  // namespace vinfo

extern "C" void volinfo_set_log(volinfo_log_fn *function, void *context) noexcept {
  pthread_rwlock_wrlock(&vinfo::hook_lock);
  vinfo::hook_function = function;
  vinfo::hook_context = context;
  pthread_rwlock_unlock(&vinfo::hook_lock);
}
