/*
 * Builds throwaway volumes in the temporary folder and the settings texts that go into them. The
 * constructor makes a unique top folder, then the volume with its marker folder and settings file,
 * and last the chain of directories under the volume. The destructor removes the top folder, and
 * with it whatever write_beside put next to the volume. Failures while building are thrown, so a
 * benchmark does not run on a half-made volume.
 */
#include "bench_volume.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vinfo_bench {
namespace {

void write_file(const std::string &name, const std::string &content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open leaves the stream in a failed state too, so this one check covers both the open
  // and the write.
  if (!out) throw std::runtime_error("cannot write " + name);
}

}  // namespace

std::string typical_settings() {
  return "MAC_CHARSET:MAC_ROMAN\n"
         "VOL_CHARSET:UTF8\n"
         "ADOUBLE_VER:v2\n"
         "CNIDBACKEND:dbd\n"
         "CNID_DBPATH:/var/lib/volinfo/cnid/share\n"
         "CNIDDBDHOST:localhost\n"
         "CNIDDBDPORT:4700\n"
         "VOLUME_OPTS:PRODOS USEDOTS UNIXPRIV NODEV \n"
         "VOLCASEFOLD:MTOULOWER UTOMUPPER \n";
}

std::string large_settings(int lines, bool ini) {
  static const char *const keys[][2] = {
      {"MAC_CHARSET", "MAC_ROMAN"},
      {"VOL_CHARSET", "UTF8"},
      {"ADOUBLE_VER", "v2"},
      {"CNIDBACKEND", "dbd"},
      {"CNID_DBPATH", "/var/lib/volinfo/cnid/share"},
      {"CNIDDBDHOST", "cnid.example.org"},
      {"CNIDDBDPORT", "4700"},
      {"VOLUME_OPTS", "PRODOS CRLF NOADOUBLE USEDOTS LIMITSIZE UNIXPRIV NODEV "},
      {"VOLCASEFOLD", "MTOULOWER UTOMUPPER "},
  };
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const auto &[key, value] = keys[i % 9];
    text += key;
    text += ini ? '=' : ':';
    text += value;
    text += '\n';
  }
  return text;
}

bench_volume::bench_volume(const std::string &settings, int depth) {
  std::string pattern = (fs::temp_directory_path() / "volinfo-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Links in the temporary folder's own name are resolved here, because floor_load refuses a start
  // path that passes through one.
  top_ = fs::canonical(pattern).string();
  root_ = top_ + "/volume/";
  fs::create_directories(root_ + ".AppleDesktop");
  write_file(settings_file(), settings);
  deepest_ = top_ + "/volume";
  // A chain too deep for names of its levels' numbers to fit in a path
  // is made of one-letter names.
  const bool short_names = depth > 64;
  // Made a level at a time, relative to the one above, so that no name the
  // kernel is given comes near the limit of a path.
  int above = open(deepest_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // ABOVE holds the one open directory between steps, and turns -1 on a failure, which ends the
  // loop and is thrown below. Depth 0 skips the loop and leaves the volume itself as the deepest.
  for (int level = 1; level <= depth && above >= 0; ++level) {
    const std::string name = short_names ? "d" : "level" + std::to_string(level);
    deepest_ += "/" + name;
    const int made = mkdirat(above, name.c_str(), 0755) == 0
                         ? openat(above, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    close(above);
    above = made;
  }
  if (above < 0) throw std::runtime_error("cannot make the chain below the volume");
  close(above);
}

bench_volume::~bench_volume() {
  // The overload with an error code is used because an exception must not leave a destructor.
  std::error_code ignored;
  fs::remove_all(top_, ignored);
}

std::string bench_volume::write_beside(const std::string &file_name,
                                       const std::string &content) const {
  const std::string name = top_ + "/" + file_name;
  write_file(name, content);
  return name;
}

}  // namespace vinfo_bench
