// The settings file's line reader against the C library's fgets, which it
// must match piece for piece.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <string>
#include <vector>

#include "limits.hpp"
#include "settings_file.hpp"
#include "settings_walk.hpp"
#include "support/temp_tree.hpp"

namespace vinfo_test {
namespace {

// Every piece a reader hands out for the file, with its bytes.
std::vector<std::string> pieces_by_fgets(const std::string &file, int size) {
  std::vector<std::string> pieces;
  std::FILE *stream = std::fopen(file.c_str(), "r");
  std::vector<char> line(static_cast<std::size_t>(size));
  for (long before = 0; std::fgets(line.data(), size, stream) != nullptr;) {
    // fgets reports no length, and strlen would stop at a NUL byte from the file, so the length is
    // how far the stream position moved.
    const long after = std::ftell(stream);
    pieces.emplace_back(line.data(), static_cast<std::size_t>(after - before));
    before = after;
  }
  std::fclose(stream);
  return pieces;
}

std::vector<std::string> pieces_by_reader(const std::string &file, std::size_t size) {
  std::vector<std::string> pieces;
  vinfo::settings_file reader(open(file.c_str(), vinfo::settings_file::open_flags));
  std::vector<char> line(size);
  // A length of 0 ends the loop at the end of the file and on a failed read alike, so read_error
  // is asked afterwards which it was.
  for (std::size_t length; (length = reader.read_line(line.data(), size)) != 0;) {
    EXPECT_EQ(line[length], '\0');
    pieces.emplace_back(line.data(), length);
  }
  EXPECT_EQ(reader.read_error(), 0);
  return pieces;
}

TEST(SettingsReader, CutsLinesAsFgetsDoesAndSoDoesTheEditor) {
  const std::size_t edge = vinfo::line_buffer_size - 1;
  // Lengths around what one piece can hold: edge - 1 bytes and a line feed fill it exactly, while
  // edge bytes push the line feed into a piece of its own. The count 15 takes in the literal's own
  // terminating NUL, so that file's lines have 11, 3 and 1 bytes, the last without a line feed.
  const std::string contents[] = {
      "",
      "\n",
      "A:1\nB:2\n",
      "no final line feed",
      "CR LF\r\nline\r\n",
      std::string(edge, 'x'),
      std::string(edge, 'x') + "\n",
      std::string(edge - 1, 'x') + "\n",
      std::string(edge + 1, 'x') + "\n",
      std::string(3 * edge + 7, 'y') + "\nrest",
      std::string("NUL\0inside\n\0\0\n", 15),
      std::string(vinfo::read_buffer_size - 3, 'z') + "\nacross the buffer's edge\n",
      std::string(100000, '\n'),
  };
  temp_tree tree;
  int n = 0;
  for (const std::string &content : contents) {
    const std::string file = tree.write_file("f" + std::to_string(n++), content);
    // One byte goes to the terminator, so size 2 hands out single bytes and size 7 at most six.
    for (const std::size_t size : {vinfo::line_buffer_size, std::size_t{2}, std::size_t{7}}) {
      EXPECT_EQ(pieces_by_reader(file, size), pieces_by_fgets(file, static_cast<int>(size)))
          << "file " << n - 1 << ", buffer of " << size;
    }
    // The walk cuts a text, as the editor reads it, into the same lines,
    // and numbers them by the file's lines.
    std::vector<std::string> cut;
    unsigned lines = 0;
    vinfo::walk_settings(std::string_view(content), [&](const vinfo::settings_piece &piece) {
      cut.push_back(content.substr(piece.offset, piece.bytes));
      lines = piece.line - (piece.ends_line ? 0 : 1);
    });
    EXPECT_EQ(cut, pieces_by_fgets(file, static_cast<int>(vinfo::line_buffer_size)))
        << "file " << n - 1;
    EXPECT_EQ(lines, std::count(content.begin(), content.end(), '\n')) << "file " << n - 1;
  }
}

TEST(SettingsReader, AFailedReadIsFinal) {
  temp_tree tree;
  tree.make_dir("dir");
  // A directory opens for reading, but reading from it fails with EISDIR, which provokes a read
  // error at will.
  vinfo::settings_file reader(open(tree.path("dir").c_str(), vinfo::settings_file::open_flags));
  ASSERT_TRUE(reader.is_open());
  char line[16] = "unchanged";
  EXPECT_EQ(reader.read_line(line, sizeof line), 0u);
  EXPECT_EQ(reader.read_error(), EISDIR);
  EXPECT_EQ(reader.read_line(line, sizeof line), 0u);
}

}  // namespace
}  // namespace vinfo_test
