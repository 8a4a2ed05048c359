/* A strdup for the test programs that fails on request, standing in for
 * the C library's so that the module's copies can be made to fail. */
#ifndef VINFO_TEST_FAILING_STRDUP_H
#define VINFO_TEST_FAILING_STRDUP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the Nth strdup call from now on fail with ENOMEM (1: the next
 * one); 0 makes every call succeed again. */
void vinfo_test_fail_strdup_call(int n);

/* The number of strdup calls since the last vinfo_test_fail_strdup_call. */
int vinfo_test_strdup_calls(void);

#ifdef __cplusplus
}
#endif

#endif
