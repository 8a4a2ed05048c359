#include "messages.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "visible_text.hpp"
#include "volinfo.h"

namespace vinfo {
namespace {

// The host's log function, and the deliveries to it in flight.  The lock
// is never held while the function runs, so that a host's log function
// may take as long as it likes, and a fork (whose handlers take the lock)
// never finds it held by a thread that the child will not have.
pthread_mutex_t hook_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t hook_idle = PTHREAD_COND_INITIALIZER;
volinfo_log_fn *hook_function = nullptr;
void *hook_context = nullptr;
// Each setting of the function begins a generation; deliveries count
// themselves in the generation whose function they call, so that
// volinfo_set_log can wait for those of the function it replaced.  A
// setter waits until the generation before has no delivery left before it
// lets the next setter in, so only two generations ever have any.
unsigned long hook_generation = 0;
unsigned hook_calls[2] = {0, 0};
bool hook_being_set = false;
// Counted up in a forked child, where the deliveries in flight in the
// parent never end: one that ends in the child (it forked from the log
// function) must not count itself out.
unsigned long fork_count = 0;

void before_fork() noexcept {
  pthread_mutex_lock(&hook_lock);
}

void after_fork_in_parent() noexcept {
  pthread_mutex_unlock(&hook_lock);
}

void after_fork_in_child() noexcept {
  hook_calls[0] = hook_calls[1] = 0;
  hook_being_set = false;
  ++fork_count;
  // Threads of the parent may have waited on it; the child has none.
  pthread_cond_init(&hook_idle, nullptr);
  pthread_mutex_unlock(&hook_lock);
}

[[maybe_unused]] const bool fork_handlers_installed =
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;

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

// A message never changes errno: the host's log function may, and the
// load's result is explained by the errno it leaves.
void deliver(const char *message, std::size_t length) noexcept {
  const int error = errno;
  pthread_mutex_lock(&hook_lock);
  volinfo_log_fn *const function = hook_function;
  void *const context = hook_context;
  const unsigned generation = hook_generation & 1;
  const unsigned long forks_before = fork_count;
  if (function != nullptr) ++hook_calls[generation];
  pthread_mutex_unlock(&hook_lock);

  if (function == nullptr) {
    std::fwrite(message, 1, length, stderr);
    errno = error;
    return;
  }
  function(context, message);
  pthread_mutex_lock(&hook_lock);
  if (fork_count == forks_before && --hook_calls[generation] == 0) {
    pthread_cond_broadcast(&hook_idle);
  }
  pthread_mutex_unlock(&hook_lock);
  errno = error;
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
  using namespace vinfo;
  pthread_mutex_lock(&hook_lock);
  while (hook_being_set) pthread_cond_wait(&hook_idle, &hook_lock);
  hook_being_set = true;
  const unsigned replaced = hook_generation & 1;
  hook_function = function;
  hook_context = context;
  ++hook_generation;
  while (hook_calls[replaced] != 0) pthread_cond_wait(&hook_idle, &hook_lock);
  hook_being_set = false;
  pthread_cond_broadcast(&hook_idle);
  pthread_mutex_unlock(&hook_lock);
}
