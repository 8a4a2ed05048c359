// A record loaded by a test, its texts released afterwards, with the
// messages the load wrote.
#pragma once

#include <string>

#include "volinfo.hpp"

namespace vinfo_test {

struct load_outcome {
  int result = 0;
  int error = 0;  // errno right after the load
  volinfo vi{};
  std::string messages;  // what the load wrote to standard error

  load_outcome() = default;
  ~load_outcome() { vinfo::free_texts(vi); }
  load_outcome(const load_outcome &) = delete;
  load_outcome &operator=(const load_outcome &) = delete;
};

// Runs loadvolinfo(PATH) on a record filled with garbage first, so that a
// field the load forgot to clear shows.
void load(const std::string &path, load_outcome &outcome);

}  // namespace vinfo_test
