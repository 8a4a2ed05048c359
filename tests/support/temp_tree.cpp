/*
 * Builds real directory trees for tests and takes them down again, beside small helpers that read
 * files and process state. The constructor settles root_, and path() puts it before the relative
 * names that make_dir, write_file and make_symlink work on; make_volume combines the first two.
 * make_deep_dir instead goes down by descriptors, since its chain may be longer than a path can
 * be.
 */
#include "temp_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vinfo_test {

temp_tree::temp_tree(const std::string &base) {
  std::string pattern =
      ((base.empty() ? fs::temp_directory_path() : fs::path(base)) / "volinfo-test-XXXXXX")
          .string();
  // mkdtemp writes the final name over the X's, so it needs a writable string; the directory it
  // makes is open to its owner alone.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
}

temp_tree::~temp_tree() {
  std::error_code ignored;
  // Tests may leave directories that cannot be entered; open them up first.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so without the second test a link out of the tree would have its
    // target's permissions changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
  // Trees deeper than a path can name are left to rm, which walks them.
  if (ignored && fs::exists(root_)) {
    [[maybe_unused]] const int status = std::system(("rm -rf '" + root_ + "'").c_str());
  }
}

std::string temp_tree::path(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ + "/" + std::string(relative);
}

std::string temp_tree::make_dir(std::string_view relative) const {
  const std::string full = path(relative);
  fs::create_directories(full);
  return full;
}

std::string temp_tree::write_file(std::string_view relative, std::string_view content) const {
  const std::string full = path(relative);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  // Its owner's alone, as a server's settings should be, whatever the umask.
  fs::permissions(full, fs::perms::owner_read | fs::perms::owner_write);
  return full;
}

std::string temp_tree::make_symlink(std::string_view target, std::string_view relative) const {
  const std::string full = path(relative);
  fs::create_directories(fs::path(full).parent_path());
  fs::create_symlink(std::string(target), full);
  return full;
}

std::string temp_tree::make_volume(std::string_view relative, std::string_view settings) const {
  const std::string volume_root = make_dir(relative);
  // With "srv/a" this names "srv/a/.AppleDesktop/.volinfo"; write_file makes the folder between.
  write_file((relative.empty() ? "" : std::string(relative) + "/") + std::string(settings_file),
             settings);
  return volume_root + "/";
}

std::string temp_tree::make_deep_dir(std::string_view under, std::size_t full_length,
                                     std::string_view leaf) const {
  constexpr std::size_t component = 200;
  std::string relative(under);
  const auto add = [&relative](std::string name) {
    relative += (relative.empty() ? "" : "/") + name;
  };
  while (path(relative).size() + 1 + component < full_length) add(std::string(component, 'd'));
  // With a 30-byte root_, UNDER "srv/deep" and 4094 asked, 39 bytes grow by 201 twenty times to
  // 4059, leaving 34 for the last name.
  const std::size_t rest = full_length - path(relative).size() - 1;
  // Nothing is left when only the "/" would fit; a start already as long as asked wraps the
  // unsigned rest to a huge number.
  if (rest == 0 || rest > component) throw std::runtime_error("cannot reach that length");
  add(std::string(rest, 'e'));
  if (!leaf.empty()) add(std::string(leaf));
  // One component after the other, relative to the last: the chain may be
  // deeper than a path can name.
  int dir = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t start = 0; dir >= 0 && start < relative.size();) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    const std::string name = relative.substr(start, slash - start);
    start = slash + 1;
    // A level that exists already is entered, so chains may share their upper part.
    if (mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) break;
    const int below = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // At most two levels are open at once, however deep the chain; a failed openat leaves -1,
    // which ends the loop and throws below.
    close(dir);
    dir = below;
  }
  if (dir < 0) throw std::runtime_error("cannot make the deep directory");
  close(dir);
  return relative;
}

std::string current_directory() {
  return fs::current_path().string();
}

int open_descriptor_count() {
  int count = 0;
  // The iterator's own descriptor is counted too, so compare two counts rather than reading one as
  // exact.
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::string contents(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 30,000 entries need more than 60,000 free inodes and 245,760,000 free bytes.
std::string memory_backed_folder(unsigned long entries) {
  struct statvfs room {};
  if (statvfs("/dev/shm", &room) != 0 || access("/dev/shm", W_OK) != 0) return {};
  // Twice the entries, and a byte count of 4 KiB each, to spare.
  const bool fits =
      room.f_favail > 2 * entries && room.f_bavail * room.f_frsize > 2 * 4096ull * entries;
  return fits ? "/dev/shm" : "";
}

}  // namespace vinfo_test
