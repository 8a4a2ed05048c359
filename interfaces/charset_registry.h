/* The file server's charset registry.
 *
 * add_charset registers the codepage NAME and returns its charset
 * identifier, a non-negative number, or -1 when the registry does not accept
 * the name.  NAME may be NULL (a volume whose settings name no codepage);
 * the registry then refuses it with -1.
 *
 * The volinfo module calls add_charset from vol_load_charsets and relies only
 * on -1 meaning failure.  The default library (libvolinfo_defaults)
 * implements the registry; a host server that has its own registry links its
 * own definition instead.
 */
#ifndef VOLINFO_INTERFACES_CHARSET_REGISTRY_H
#define VOLINFO_INTERFACES_CHARSET_REGISTRY_H

#include <stdint.h>

#include "volinfo_export.h"

#ifdef __cplusplus
extern "C" {
#endif

VOLINFO_EXPORT int32_t add_charset(const char *name) VOLINFO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
