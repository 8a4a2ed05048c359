/*
 * Copies and appends within a size limit, through the C library's strlcpy and strlcat where
 * configured and otherwise through replacements, in which append hands the room left to copy.
 */
#include "bounded_string.hpp"

#include <cstring>

namespace vinfo {

#if VOLINFO_HAVE_STRLCPY

std::size_t bounded_copy(char *dst, const char *src, std::size_t size) noexcept {
  return strlcpy(dst, src, size);
}

std::size_t bounded_append(char *dst, const char *src, std::size_t size) noexcept {
  return strlcat(dst, src, size);
}

#else

std::size_t bounded_copy(char *dst, const char *src, std::size_t size) noexcept {
  const std::size_t length = std::strlen(src);
  if (size != 0) {
    // One byte is kept for the terminator: "abcdef" into size 4 stores "abc" and returns 6.
    const std::size_t kept = length < size ? length : size - 1;
    std::memcpy(dst, src, kept);
    dst[kept] = '\0';
  }
  return length;
}

std::size_t bounded_append(char *dst, const char *src, std::size_t size) noexcept {
  // Like strlcat, a DST without a terminator within SIZE is left alone.
  const std::size_t used = strnlen(dst, size);
  if (used == size) return size + std::strlen(src);
  // Appending "xyz" to "ab" in size 4 leaves "abx" and returns 5.
  return used + bounded_copy(dst + used, src, size - used);
}

#endif

}  // namespace vinfo
