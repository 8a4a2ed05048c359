// Arbitrary bytes as a volume's settings file, loaded from a directory deep
// inside the volume and registered with the default charset registry.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_invariants.hpp"
#include "interfaces/charset_registry.h"
#include "visible_text.hpp"
#include "volinfo.hpp"

namespace {

struct volume {
  std::string root, start, settings;
  volume() {
    char pattern[] = "/tmp/volinfo-fuzz-XXXXXX";
    root = std::string(mkdtemp(pattern)) + "/";
    start = root + "a/b/c";
    settings = root + ".AppleDesktop/.volinfo";
    std::filesystem::create_directories(start);
    std::filesystem::create_directories(root + ".AppleDesktop");
  }
  ~volume() { std::filesystem::remove_all(root); }
};

// Every message must be one line that no control can disturb: no C0
// control or DEL, no C1 or bidirectional control in UTF-8, no stray byte
// that a terminal could take for a C1 control.
extern "C" void check_message(void *, const char *message) {
  std::string_view rest(message);
  while (!rest.empty()) {
    const vinfo::utf8_sequence sequence = vinfo::decode_utf8(rest);
    const auto byte = static_cast<unsigned char>(rest.front());
    if (sequence.length == 0) {
      vinfo_fuzz::require(byte > 0x9f, "a message holds no stray C1 byte");
      rest.remove_prefix(1);
      continue;
    }
    vinfo_fuzz::require(sequence.code_point >= 0x20 && sequence.code_point != 0x7f &&
                            !vinfo::is_hidden_control(sequence.code_point),
                        "a message holds no control");
    rest.remove_prefix(sequence.length);
  }
}

const volume &the_volume() {
  static const volume instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const volume &v = the_volume();
  volinfo_set_log(check_message, nullptr);
  const int file = open(v.settings.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) return 0;
  close(file);

  char before[4096], after[4096];
  vinfo_fuzz::require(getcwd(before, sizeof before) != nullptr, "a current directory");
  volinfo vi;
  vinfo_fuzz::require(loadvolinfo(v.start.c_str(), &vi) == 0, "the load succeeds");
  vinfo_fuzz::require(getcwd(after, sizeof after) != nullptr && std::strcmp(before, after) == 0,
                      "the current directory is unchanged");
  vinfo_fuzz::require(vi.root_path != nullptr && v.root == vi.root_path, "the root");
  vinfo_fuzz::check_record(vi);

  const int registered = vol_load_charsets(&vi);
  vinfo_fuzz::require(registered == 0 || vi.mac_charset == -1 || vi.volume_charset == -1,
                      "a failed registration leaves -1");
  vinfo_fuzz::require(vi.mac_charset == -1 || charset_name(vi.mac_charset) != nullptr,
                      "the Mac identifier is the registry's");
  vinfo::free_texts(vi);
  return 0;
}
