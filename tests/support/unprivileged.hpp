// Running part of a test as an unprivileged user, where file permissions
// hold (root passes over them).
#pragma once

#include <functional>
#include <string>

namespace vinfo_test {

// Runs CHECK in a child process; as root, the child first becomes user and
// group 65534 (nobody).  CHECK returns what went wrong, empty when all went
// well.  Returns that, or "skip" when the child could not drop root.
std::string run_unprivileged(const std::function<std::string()> &check);

}  // namespace vinfo_test
