/* Marks the functions that the volinfo libraries export from a shared
 * object; everything else they contain stays hidden. */
#ifndef VOLINFO_EXPORT_H
#define VOLINFO_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define VOLINFO_EXPORT __attribute__((visibility("default")))
#else
#define VOLINFO_EXPORT
#endif

/* C++ callers may rely on these functions never throwing. */
#ifdef __cplusplus
#define VOLINFO_NOEXCEPT noexcept
#else
#define VOLINFO_NOEXCEPT
#endif

#endif
