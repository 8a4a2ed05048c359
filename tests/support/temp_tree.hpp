// A real directory tree in a temporary folder, removed with the object.
#pragma once

#include <string>
#include <string_view>

namespace vinfo_test {

class temp_tree {
 public:
  // Made below BASE, or the system's temporary folder when it is empty.
  explicit temp_tree(const std::string &base = {});
  ~temp_tree();
  temp_tree(const temp_tree &) = delete;
  temp_tree &operator=(const temp_tree &) = delete;

  // The absolute, link-free name of the tree's top, without a trailing "/".
  const std::string &root() const { return root_; }

  // ROOT/RELATIVE; RELATIVE empty gives the root itself.
  std::string path(std::string_view relative) const;

  // Each creates what its name says below the root, parents included, and
  // returns its full name.  A file is its owner's alone (mode 0600).
  std::string make_dir(std::string_view relative) const;
  std::string write_file(std::string_view relative, std::string_view content) const;
  std::string make_symlink(std::string_view target, std::string_view relative) const;

  // A volume rooted at RELATIVE whose settings file holds SETTINGS; returns
  // the volume root's full name with its trailing "/".
  std::string make_volume(std::string_view relative, std::string_view settings) const;

  // Creates a chain of directories below UNDER whose full name is exactly
  // FULL_LENGTH bytes long (longer than a path may be, if asked), with a
  // directory LEAF inside when given; returns the chain's name relative to
  // the root, LEAF not included.
  std::string make_deep_dir(std::string_view under, std::size_t full_length,
                            std::string_view leaf = {}) const;

 private:
  std::string root_;
};

// The settings file's name below a volume root.
inline constexpr std::string_view settings_file = ".AppleDesktop/.volinfo";

// A folder in memory (/dev/shm) with room for ENTRIES more files and
// directories, for a test that makes many; empty, for the system's
// temporary folder, where there is none.
std::string memory_backed_folder(unsigned long entries);

// The process's current directory.
std::string current_directory();

// The number of descriptors the process has open.
int open_descriptor_count();

// Everything FILE holds, byte for byte; empty when it cannot be read.
std::string contents(const std::string &file);

}  // namespace vinfo_test
