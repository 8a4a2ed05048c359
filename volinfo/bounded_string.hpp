// Bounded copy and append with the semantics of BSD strlcpy and strlcat:
// they never write past SIZE bytes, always leave DST terminated when SIZE is
// not 0, and return the length of the text they tried to create, so that a
// result of SIZE or more tells the caller the text was cut.
#pragma once

#include <cstddef>

namespace vinfo {

std::size_t bounded_copy(char *dst, const char *src, std::size_t size) noexcept;
std::size_t bounded_append(char *dst, const char *src, std::size_t size) noexcept;

}  // namespace vinfo
