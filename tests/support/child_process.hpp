// Running part of a test in a child process, which reports back in words.
#pragma once

#include <functional>
#include <string>

namespace vinfo_test {

// Runs BODY in a forked child and returns the text it returned (by
// convention: what went wrong, empty when all went well).
std::string run_in_child(const std::function<std::string()> &body);

// Runs CHECK in a child process as an unprivileged user, where file
// permissions hold (root passes over them): as root, the child first
// becomes user and group 65534 (nobody).  Returns what CHECK returned, or
// "skip" when the child could not drop root.
std::string run_unprivileged(const std::function<std::string()> &check);

// Everything the memory file FD holds from its start; FD is closed after.
std::string read_and_close(int fd);

}  // namespace vinfo_test
