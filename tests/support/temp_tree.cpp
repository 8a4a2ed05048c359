#include "temp_tree.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vinfo_test {

temp_tree::temp_tree() {
  std::string pattern = (fs::temp_directory_path() / "volinfo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
}

temp_tree::~temp_tree() {
  std::error_code ignored;
  // Tests may leave directories that cannot be entered; open them up first.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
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
  write_file((relative.empty() ? "" : std::string(relative) + "/") + std::string(settings_file),
             settings);
  return volume_root + "/";
}

std::string temp_tree::make_deep_dir(std::string_view under, std::size_t full_length) const {
  constexpr std::size_t component = 200;
  std::string relative(under);
  const auto add = [&relative](std::string name) {
    relative += (relative.empty() ? "" : "/") + name;
  };
  while (path(relative).size() + 1 + component < full_length) add(std::string(component, 'd'));
  const std::size_t rest = full_length - path(relative).size() - 1;
  if (rest == 0 || rest > component) throw std::runtime_error("cannot reach that length");
  add(std::string(rest, 'e'));
  make_dir(relative);
  return relative;
}

std::string current_directory() {
  return fs::current_path().string();
}

int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace vinfo_test
