#include "stderr_relay.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "record_format.hpp"

namespace volinfo_tool {
namespace {

void write_all(int fd, const char *data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

// A sequenced-packet socket keeps the boundary of every write, which is
// what tells one message from the next.
void copy_messages(int from, int to) {
  std::vector<char> message(1 << 16);
  for (;;) {
    const ssize_t length = recv(from, message.data(), message.size(), 0);
    if (length <= 0) break;
    std::string_view text(message.data(), static_cast<std::size_t>(length));
    if (text.back() == '\n') text.remove_suffix(1);
    const std::string line = escaped(text) + '\n';
    write_all(to, line.data(), line.size());
  }
  close(from);
}

}  // namespace

stderr_relay::stderr_relay() noexcept {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  std::fflush(stderr);
  real_stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (real_stderr_ < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
    if (real_stderr_ >= 0) close(real_stderr_);
    real_stderr_ = -1;
    close(ends[0]);
    close(ends[1]);
    return;
  }
  close(ends[1]);
  try {
    copier_ = std::thread(copy_messages, ends[0], real_stderr_);
  } catch (...) {
    dup2(real_stderr_, STDERR_FILENO);
    close(real_stderr_);
    close(ends[0]);
    real_stderr_ = -1;
  }
}

stderr_relay::~stderr_relay() {
  if (real_stderr_ < 0) return;
  std::fflush(stderr);
  // Restoring standard error closes the socket's last writing end, which
  // ends the copier once it has passed on every message.
  dup2(real_stderr_, STDERR_FILENO);
  copier_.join();
  close(real_stderr_);
}

}  // namespace volinfo_tool
