/* Default AppleDouble path functions: the header's name is the file's
 * directory, a layout-specific infix, and the file's own name. */
#include "adouble_path.h"

#include <string.h>

/* Writes PATH's directory part, INFIX and PATH's last component into BUF;
 * NULL when PATH has no last component or the result does not fit. */
static char *compose_header_name(const char *path, const char *infix, char *buf, size_t size) {
  if (buf != NULL && size > 0) buf[0] = '\0';
  if (path == NULL || buf == NULL) return NULL;

  const char *last_slash = strrchr(path, '/');
  const size_t dir_length = last_slash ? (size_t)(last_slash - path) + 1 : 0;
  const char *name = path + dir_length;
  const size_t name_length = strlen(name);
  const size_t infix_length = strlen(infix);
  if (name_length == 0 || dir_length + infix_length + name_length >= size) return NULL;

  memcpy(buf, path, dir_length);
  memcpy(buf + dir_length, infix, infix_length);
  memcpy(buf + dir_length + infix_length, name, name_length + 1);
  return buf;
}

char *ad_path(const char *path, char *buf, size_t size) {
  return compose_header_name(path, ".AppleDouble/", buf, size);
}

char *ad_path_osx(const char *path, char *buf, size_t size) {
  return compose_header_name(path, "._", buf, size);
}
