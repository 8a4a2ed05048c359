// Sizes of the fixed buffers a load works in.
#pragma once

#include <cstddef>

namespace vinfo {

// Path buffers, terminator included.
inline constexpr std::size_t path_buffer_size = 4096;

// The line buffer: a line longer than this, terminator included, is read in
// pieces and each piece is parsed as a line of its own.
inline constexpr std::size_t line_buffer_size = 4096;

// The settings file's read buffer.  16 KiB reads a large file in a
// quarter of the system calls that a 4 KiB stream buffer needs, and still
// keeps a load's stack use near 24 KiB.
inline constexpr std::size_t stream_buffer_size = 16384;

}  // namespace vinfo
