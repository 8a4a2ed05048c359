// Writes each function entry and exit of an instrumented program (built
// with -finstrument-functions) to the file $STAYS_OUT, as the object and
// the offset of the function in it, for count_stays.py.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
static FILE *out;
__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void *fn, void *site) {
  (void)site;
  if (!out) {
    const char *p = getenv("STAYS_OUT");
    if (!p) return;
    out = fopen(p, "w");
    if (!out) return;
  }
  Dl_info info;
  if (dladdr(fn, &info) && info.dli_fname)
    fprintf(out, "E %s %lx\n", info.dli_fname,
            (unsigned long)((char *)fn - (char *)info.dli_fbase));
}
__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void *fn, void *site) {
  (void)site;
  if (!out) return;
  Dl_info info;
  if (dladdr(fn, &info) && info.dli_fname)
    fprintf(out, "X %s %lx\n", info.dli_fname,
            (unsigned long)((char *)fn - (char *)info.dli_fbase));
}
