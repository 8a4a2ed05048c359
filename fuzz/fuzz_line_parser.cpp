// Arbitrary bytes as a settings file, read into the line buffer as the
// loader reads it and parsed line by line.  The reader must hand out the
// same pieces as the C library's fgets, and the parser must build the same
// record whether it is told a line's length or measures it itself.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_invariants.hpp"
#include "limits.hpp"
#include "settings_file.hpp"
#include "settings_parser.hpp"
#include "volinfo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const int file = memfd_create("settings", MFD_CLOEXEC);
  if (file < 0 || write(file, data, size) != static_cast<ssize_t>(size)) return 0;
  const std::string name = "/proc/self/fd/" + std::to_string(file);

  vinfo::settings_file reader(name.c_str());
  std::FILE *stream = std::fopen(name.c_str(), "r");
  vinfo_fuzz::require(reader.is_open() && stream != nullptr, "the file opens");

  volinfo told{}, measured{};
  char line[vinfo::line_buffer_size], expected[vinfo::line_buffer_size];
  char copy[vinfo::line_buffer_size];
  long before = 0;
  for (std::size_t bytes; (bytes = reader.read_line(line, sizeof line)) != 0;) {
    vinfo_fuzz::require(std::fgets(expected, sizeof expected, stream) != nullptr,
                        "fgets has a piece too");
    const long after = std::ftell(stream);
    vinfo_fuzz::require(after - before == static_cast<long>(bytes) &&
                            std::memcmp(line, expected, bytes) == 0 && line[bytes] == '\0',
                        "the reader's piece is fgets' piece");
    before = after;
    vinfo_fuzz::require(reader.last_text_length() == std::strlen(line), "the text length");

    std::memcpy(copy, line, bytes + 1);
    const int with_length = vinfo::parse_line(line, reader.last_text_length(), &told);
    const int by_itself = vinfo::parseline(copy, &measured);
    vinfo_fuzz::require(with_length == by_itself, "both parses give the same result");
  }
  vinfo_fuzz::require(std::fgets(expected, sizeof expected, stream) == nullptr,
                      "fgets has no more pieces either");
  vinfo_fuzz::require(!reader.read_failed(), "a file in memory reads without error");
  vinfo_fuzz::check_record(told);
  vinfo_fuzz::require(vinfo_fuzz::same_settings(told, measured), "both parses build one record");

  std::fclose(stream);
  close(file);
  vinfo::free_texts(told);
  vinfo::free_texts(measured);
  return 0;
}
