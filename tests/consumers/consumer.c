/* A C11 program that uses volinfo as an installed library: it loads the
 * settings of the volume holding argv[1] and prints what it found. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <volinfo/interfaces/charset_registry.h>
#include <volinfo/volinfo.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: consumer PATH\n", stderr);
    return 2;
  }
#if VOLINFO_VERSION < 10100
#error "the installed header lacks the version macros"
#endif
  /* The library linked is the one whose header this was built against. */
  if (strcmp(volinfo_version(), VOLINFO_VERSION_STRING) != 0) {
    fprintf(stderr, "consumer: library %s, header %s\n", volinfo_version(), VOLINFO_VERSION_STRING);
    return 1;
  }
  volinfo_set_lock_wait(5000);
  struct volinfo vi;
  if (loadvolinfo(argv[1], &vi) != 0) {
    fprintf(stderr, "consumer: no settings for %s\n", argv[1]);
    free(vi.root_path);
    return 1;
  }
  const int registered = vol_load_charsets(&vi);
  char header[4096];
  printf("root %s\n", vi.root_path);
  printf("version %s\n", vi.adouble_version == ADOUBLE_V2 ? "v2" : "other");
  printf("path function %s\n", vi.adouble_path == ad_path ? "ad_path" : "other");
  printf("header %s\n", vi.adouble_path("docs/report.txt", header, sizeof header));
  printf("usedots %s\n", (vi.volume_options & VOL_OPT_USEDOTS) ? "yes" : "no");
  printf("charsets %d %s %s\n", registered, charset_name(vi.mac_charset),
         charset_name(vi.volume_charset));

  char *texts[] = {vi.root_path,       vi.cnid_backend, vi.cnid_dbpath,
                   vi.volume_codepage, vi.mac_codepage, vi.cnid_dbd_host};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) free(texts[i]);
  return 0;
}
