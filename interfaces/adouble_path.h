/* The AppleDouble layer's path functions.
 *
 * A volume keeps each file's Mac metadata in a separate AppleDouble header
 * file.  Where that header lies depends on the volume's AppleDouble version:
 *
 *   ad_path      versions 1 and 2:  dir/name  ->  dir/.AppleDouble/name
 *   ad_path_osx  the osx layout:    dir/name  ->  dir/._name
 *
 * Both write the header's name for the file or directory PATH into the
 * caller's buffer BUF of SIZE bytes and return BUF.  They return NULL, and
 * leave BUF an empty text when SIZE allows, when PATH has no last component
 * (it is empty or ends in "/"), or when the name does not fit: a name that
 * was cut would name some other file.  A PATH without "/" names a file in
 * the current directory (name -> .AppleDouble/name, ._name).  PATH and
 * BUF must not overlap.
 *
 * The volinfo module only stores a reference to one of these functions in
 * `volinfo.adouble_path`; it never calls them.  The default library
 * (libvolinfo_defaults) implements them; a host server that has its own
 * AppleDouble layer links its own definitions instead.
 */
#ifndef VOLINFO_INTERFACES_ADOUBLE_PATH_H
#define VOLINFO_INTERFACES_ADOUBLE_PATH_H

#include <stddef.h>

#include "volinfo_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef char *(*adouble_path_fn)(const char *path, char *buf, size_t size);

VOLINFO_EXPORT char *ad_path(const char *path, char *buf, size_t size);
VOLINFO_EXPORT char *ad_path_osx(const char *path, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
