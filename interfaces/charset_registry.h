/* The file server's charset registry.
 *
 * add_charset registers the codepage NAME and returns its charset
 * identifier, or -1 when the registry does not accept the name.  NAME may be
 * NULL (a volume whose settings name no codepage).
 *
 * The volinfo module calls add_charset from vol_load_charsets and relies only
 * on -1 meaning failure.  A host server that has its own registry links its
 * own add_charset instead of libvolinfo_defaults.
 *
 * The default registry (libvolinfo_defaults):
 * - accepts every name that the system's iconv opens for conversion both to
 *   and from UTF-8 ("UTF8", "UTF-8", "ISO-8859-1", ...) and that is made of
 *   ASCII letters, digits and ". _ : + -" only (no empty name, no spaces or
 *   carriage returns, no "//" options), and the classic Mac
 *   codepages as "MAC_ROMAN", "MAC_CENTRALEUROPE", "MAC_CYRILLIC",
 *   "MAC_ICELANDIC", "MAC_UKRAINIAN", "MAC_GREEK", "MAC_TURKISH",
 *   "MAC_CROATIAN", "MAC_ROMANIAN", "MAC_HEBREW", "MAC_ARABIC" and
 *   "MAC_THAI", each only where iconv implements it;
 * - compares names without regard to ASCII letter case, so that a name
 *   registered again in any case gives the same identifier;
 * - hands out identifiers 0, 1, 2, ... in the order names are first
 *   accepted; NULL and names it cannot open give -1 and register nothing;
 * - keeps the conversions it opened until the process ends;
 * - may be called from several threads at once;
 * - does not throw (a host written in C++ need not declare it noexcept,
 *   but an exception leaving it ends the process).
 */
#ifndef VOLINFO_INTERFACES_CHARSET_REGISTRY_H
#define VOLINFO_INTERFACES_CHARSET_REGISTRY_H

#include <stdint.h>

#include "volinfo_export.h"

#ifdef __cplusplus
extern "C" {
#endif

VOLINFO_EXPORT int32_t add_charset(const char *name);

/* The default registry's canonical name for identifier ID: the name in
 * upper case as first registered ("utf8" gives "UTF8"), or NULL for an
 * identifier it never handed out.  The text lives as long as the process.
 * Not part of what the module needs from a host's registry. */
VOLINFO_EXPORT const char *charset_name(int32_t id);

#ifdef __cplusplus
}
#endif

#endif
