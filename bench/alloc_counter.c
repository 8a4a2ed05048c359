/* Defined in the program, these take the C library's place for every
 * caller; each counts and hands over to the C library's own. */
#include "alloc_counter.h"

#include <stddef.h>

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *old, size_t size);

static long allocation_count; /* the benchmarks run on one thread */

/* Exported, so that the C library's own calls come here too. */
#define EXPORTED __attribute__((visibility("default")))

EXPORTED void *malloc(size_t size) {
  ++allocation_count;
  return __libc_malloc(size);
}

EXPORTED void *calloc(size_t count, size_t size) {
  ++allocation_count;
  return __libc_calloc(count, size);
}

EXPORTED void *realloc(void *old, size_t size) {
  ++allocation_count;
  return __libc_realloc(old, size);
}

long vinfo_bench_allocations(void) {
  return allocation_count;
}
