/* Counts the heap allocations of the whole benchmark program. */
#ifndef VINFO_BENCH_ALLOC_COUNTER_H
#define VINFO_BENCH_ALLOC_COUNTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* malloc, calloc and realloc calls so far. */
long vinfo_bench_allocations(void);

#ifdef __cplusplus
}
#endif

#endif
