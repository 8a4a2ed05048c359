/* Defined in the test program, this strdup takes the place of the C
 * library's for every caller in the process, the module included. */
#include "failing_strdup.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* Atomic, since tests load from several threads at once. */
static _Atomic int calls_until_failure;
static _Atomic int calls;

void vinfo_test_fail_strdup_call(int n) {
  calls_until_failure = n;
  calls = 0;
}

int vinfo_test_strdup_calls(void) {
  return calls;
}

char *strdup(const char *text) {
  ++calls;
  if (calls_until_failure > 0 && --calls_until_failure == 0) {
    errno = ENOMEM;
    return NULL;
  }
  const size_t size = strlen(text) + 1;
  char *copy = malloc(size);
  if (copy != NULL) memcpy(copy, text, size);
  return copy;
}
