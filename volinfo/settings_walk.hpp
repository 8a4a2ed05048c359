// The one reading of a settings file.  The loader, and the tool's lint,
// origins and editor, all see a file through walk_settings: the pieces the
// loader parses, numbered by the file's lines, each split as the parser
// splits it.  Which of a key's lines counts is decided here too, by
// setting_lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "keyword_tables.hpp"
#include "limits.hpp"
#include "settings_file.hpp"
#include "settings_parser.hpp"

namespace vinfo {

// One read of the loader: a whole line, or a piece of a line longer than
// the line buffer, which the parser takes for a line of its own.
struct settings_piece {
  const char *text;         // the piece as read, split in place (see split)
  std::size_t offset;       // where the piece begins in the file
  std::size_t bytes;        // its length, NUL bytes and line feed included
  std::size_t text_length;  // its length as a text: up to a NUL byte
  unsigned line;            // the file's line it belongs to, from 1
  bool continued;           // an earlier piece of the same line came before it
  bool ends_line;           // it ends with the line's line feed
  bool fills_buffer;        // it is as long as a read can be: the line may go on
  split_line_result split;  // the piece as the parser splits it, in place

  // The piece is a line of the file all by itself.
  bool is_whole_line(bool last_piece) const noexcept {
    return !continued && (ends_line || last_piece);
  }
};

// Runs VISIT(const settings_piece &) on each piece that READ_PIECE(buffer,
// size) hands out (its byte count; 0 at the end).
template <typename ReadPiece, typename Visit>
void walk_pieces(ReadPiece &&read_piece, Visit &&visit) {
  char buffer[line_buffer_size];
  std::size_t offset = 0;
  unsigned line = 1;
  bool continued = false;
  for (std::size_t bytes; (bytes = read_piece(buffer, sizeof buffer)) != 0;) {
    const bool ends_line = buffer[bytes - 1] == '\n';
    const std::size_t text_length = std::strlen(buffer);
    // The split is made in place in the piece (a copy of it would cost
    // a stalled load per line on the loader's path).
    const settings_piece piece{buffer,
                               offset,
                               bytes,
                               text_length,
                               line,
                               continued,
                               ends_line,
                               bytes == sizeof buffer - 1,
                               split_line(buffer, text_length)};
    visit(piece);
    offset += bytes;
    continued = !ends_line;
    if (ends_line) ++line;
  }
}

// The pieces of FILE, read to its end; FILE's read_error() then says
// whether it was.
template <typename Visit>
void walk_settings(settings_file &file, Visit &&visit) {
  walk_pieces([&file](char *buffer, std::size_t size) { return file.read_line(buffer, size); },
              visit);
}

// The pieces of TEXT, a settings file's contents, cut as the loader would
// read them from a file.
template <typename Visit>
void walk_settings(std::string_view text, Visit &&visit) {
  walk_pieces(
      [&text](char *buffer, std::size_t size) {
        const std::size_t length = line_piece_length(text.data(), text.size(), size);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
        text.remove_prefix(length);
        return length;
      },
      visit);
}

// Which line sets each key.  The loader stores the value of every line of
// a known key that it can use (a value after the colon; for ADOUBLE_VER a
// version it knows), in file order.  So of a key whose lines replace each
// other the last such line wins and each earlier one has no effect, while
// each line of a key whose lines add up counts.
class setting_lines {
 public:
  // Takes note of PIECE, whose value the loader stored.  The line it
  // makes of no effect, or 0.
  unsigned note(const settings_piece &piece) noexcept {
    const key_row &row = *piece.split.row;
    unsigned &last = last_[static_cast<std::size_t>(row.number)];
    const unsigned replaced = row.repeats == repeated_lines::add_up ? 0 : last;
    last = piece.line;
    return replaced;
  }

  // The last line that set KEY, or 0 when none did.
  unsigned last(info_key key) const noexcept { return last_[static_cast<std::size_t>(key)]; }

 private:
  unsigned last_[key_count] = {};
};

// Whether the loader stores the value of SPLIT, one piece of a file,
// memory permitting.
inline bool stores_value(const split_line_result &split) noexcept {
  return split.kind == line_kind::known_key && (split.row->kind != value_kind::adouble_version ||
                                                find_adouble_version(split.value) != nullptr);
}

}  // namespace vinfo
