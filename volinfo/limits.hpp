// Sizes of the fixed buffers a load works in, and the bound on its work.
#pragma once

#include <cstddef>

namespace vinfo {

// Path buffers, terminator included.
inline constexpr std::size_t path_buffer_size = 4096;

// The line buffer: a line longer than this, terminator included, is read in
// pieces and each piece is parsed as a line of its own.
inline constexpr std::size_t line_buffer_size = 4096;

// The settings file's read buffer.
inline constexpr std::size_t read_buffer_size = 4096;

// The largest settings file that is read.  Real ones hold a few hundred
// bytes; the bound keeps a planted file (a sparse one of many gigabytes, or
// one of endless bad lines) from holding up the server and flooding its log.
inline constexpr long long max_settings_size = 1 << 20;

}  // namespace vinfo
