// Whether the tests run under ThreadSanitizer, which follows descriptors
// as one table per process: a thread with a table of its own that opens a
// number the rest of the process also has open is a race to it.
#pragma once

namespace vinfo_test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool under_thread_sanitizer = true;
#else
inline constexpr bool under_thread_sanitizer = false;
#endif
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

}  // namespace vinfo_test
