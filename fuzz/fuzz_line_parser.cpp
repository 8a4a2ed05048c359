// Arbitrary bytes as a settings file, read into the line buffer as the
// loader reads it and parsed line by line.  The reader must hand out the
// same pieces as the C library's fgets, and every record the parser builds
// must hold.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_invariants.hpp"
#include "limits.hpp"
#include "settings_file.hpp"
#include "settings_parser.hpp"
#include "volinfo.hpp"

namespace {

// The file the bytes are written to, in a folder of its own.
struct scratch_file {
  std::string folder, name;
  scratch_file() {
    char pattern[] = "/tmp/volinfo-fuzz-XXXXXX";
    folder = mkdtemp(pattern);
    name = folder + "/settings";
  }
  ~scratch_file() { std::filesystem::remove_all(folder); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const scratch_file scratch;
  const int file = open(scratch.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) return 0;
  close(file);

  vinfo::settings_file reader(open(scratch.name.c_str(), vinfo::settings_file::open_flags));
  std::FILE *stream = std::fopen(scratch.name.c_str(), "r");
  vinfo_fuzz::require(reader.is_open() && reader.is_readable() && stream != nullptr,
                      "the file opens");

  volinfo vi{};
  char line[vinfo::line_buffer_size], expected[vinfo::line_buffer_size];
  long before = 0;
  for (std::size_t bytes; (bytes = reader.read_line(line, sizeof line)) != 0;) {
    vinfo_fuzz::require(std::fgets(expected, sizeof expected, stream) != nullptr,
                        "fgets has a piece too");
    const long after = std::ftell(stream);
    vinfo_fuzz::require(after - before == static_cast<long>(bytes) &&
                            std::memcmp(line, expected, bytes) == 0 && line[bytes] == '\0',
                        "the reader's piece is fgets' piece");
    before = after;
    vinfo::parseline(line, &vi);
  }
  vinfo_fuzz::require(std::fgets(expected, sizeof expected, stream) == nullptr,
                      "fgets has no more pieces either");
  vinfo_fuzz::require(reader.read_error() == 0, "a small file reads without error");
  vinfo_fuzz::check_record(vi);

  std::fclose(stream);
  vinfo::free_texts(vi);
  return 0;
}
