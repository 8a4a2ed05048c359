// A visit to another current directory that always ends where it began.
#pragma once

namespace vinfo {

// Holds the current directory open from construction, so that the way back
// does not depend on its name (which may be long, renamed or removed).
class directory_visit {
 public:
  directory_visit() noexcept;
  ~directory_visit();
  directory_visit(const directory_visit &) = delete;
  directory_visit &operator=(const directory_visit &) = delete;

  // False when the starting directory could not be held open.
  bool ready() const noexcept { return home_ >= 0; }

  // Changes into DIR; on failure the current directory is unchanged.
  bool enter(const char *dir) noexcept;

  // Returns to the starting directory; true when it is current again.
  bool leave() noexcept;

 private:
  int home_;
  bool away_ = false;
};

}  // namespace vinfo
