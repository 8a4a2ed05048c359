/* volinfo: a volume's settings for the file server.
 *
 * A volume is a directory tree whose root holds an entry named
 * ".AppleDesktop".  Its settings live in the text file
 * ".AppleDesktop/.volinfo" below that root, one "KEY:value" line each.
 *
 *   struct volinfo vi;
 *   if (loadvolinfo("/srv/share/docs/a.txt", &vi) == 0 &&
 *       vol_load_charsets(&vi) == 0) {
 *     ... vi.root_path is "/srv/share/", vi.mac_charset is registered ...
 *   }
 *   volinfo_free_texts(&vi);
 *
 * Messages about the settings file go to standard error, each as one write,
 * without a program name or a line end, unless the host takes them with
 * volinfo_set_log.  The texts they quote from outside (file names, keys,
 * values, codepage names) are escaped: every byte below 0x20, the byte 0x7f
 * and the backslash are written as \r, \n, \t, \\ or \xHH, C1 controls
 * written in UTF-8, the bidirectional controls (U+202A..U+202E,
 * U+2066..U+2069) and the characters that show as nothing (Unicode's format
 * characters, U+2028, U+2029) as \uHHHH (\UHHHHHHHH beyond U+FFFF), and
 * stray bytes 0x80..0x9f as \xHH, so that a message is always one line
 * that cannot drive a terminal.
 *
 * Threads: any number of threads may load volumes at once.  A load never
 * changes the process's current directory or any other process-wide state;
 * each works on its own record.  The settings file's shared lock is an
 * open-file-description lock (F_OFD_SETLKW; the classic record lock where
 * the kernel has none), held by the load's own descriptor: threads loading
 * the same file each hold their own, and one thread's unlock leaves the
 * others' in place.  It conflicts with write locks of either kind, the
 * calling process's own record locks included (see loadvolinfo).
 *
 * Fork: a child forked (fork(), without exec) while other threads load gets
 * none of the loads' descriptors, so no lock of theirs: fork handlers close
 * them in the child, and a fork waits for opens and closes in flight, never
 * for a lock.  A child forked from the log function, on the loading thread,
 * holds none of that load's descriptors either; its copy of the load fails
 * with EBADF if it goes on.  The parent's loads go on unharmed, and every function here
 * may be called in the child.  vfork() and posix_spawn() run no fork
 * handlers; the loads' descriptors are close-on-exec, so the program
 * executed gets none of them either.  A fork from a signal handler that
 * interrupted one of the library's functions on the same thread waits for
 * that function, which cannot go on: do not fork there.
 *
 * Errors: each function that fails sets errno, as listed with it; messages
 * and the host's log function never change it.
 *
 * Manual pages: loadvolinfo(3), vol_load_charsets(3), volinfo_free_texts(3),
 * volinfo_set_log(3), volinfo_set_lock_wait(3), volinfo_version(3).
 */
#ifndef VOLINFO_VOLINFO_H
#define VOLINFO_VOLINFO_H

#include <stdint.h>

/* Found beside this header once installed, through the include path in the
 * source tree. */
#include "interfaces/adouble_path.h"
#include "interfaces/volinfo_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; volinfo_version() gives the library's. */
#define VOLINFO_VERSION_MAJOR 1
#define VOLINFO_VERSION_MINOR 3
#define VOLINFO_VERSION_PATCH 0
/* "MAJOR.MINOR.PATCH". */
#define VOLINFO_VERSION_STRING \
  VOLINFO_VERSION_TEXT_(VOLINFO_VERSION_MAJOR, VOLINFO_VERSION_MINOR, VOLINFO_VERSION_PATCH)
#define VOLINFO_VERSION_TEXT_(major, minor, patch) VOLINFO_VERSION_WORDS_(major, minor, patch)
#define VOLINFO_VERSION_WORDS_(major, minor, patch) #major "." #minor "." #patch
/* 10000 * major + 100 * minor + patch, for #if VOLINFO_VERSION >= 10100. */
#define VOLINFO_VERSION \
  (VOLINFO_VERSION_MAJOR * 10000 + VOLINFO_VERSION_MINOR * 100 + VOLINFO_VERSION_PATCH)

/* AppleDouble versions ("ADOUBLE_VER"; the keyword is matched in any case). */
#define ADOUBLE_V1 0x00010000  /* "v1", path function ad_path */
#define ADOUBLE_V2 0x00020000  /* "v2", path function ad_path */
#define ADOUBLE_OSX 0x00020001 /* "osx", path function ad_path_osx */

/* Volume option bits ("VOLUME_OPTS"), each named after its keyword.  The
 * bits 0x1 to 0x10 and those above 0x40000 have no keyword. */
#define VOL_OPT_PRODOS 0x00000020u
#define VOL_OPT_CRLF 0x00000040u
#define VOL_OPT_NOADOUBLE 0x00000080u
#define VOL_OPT_READONLY 0x00000100u
#define VOL_OPT_MSWINDOWS 0x00000200u
#define VOL_OPT_NOHEX 0x00000400u
#define VOL_OPT_USEDOTS 0x00000800u
#define VOL_OPT_LIMITSIZE 0x00001000u
#define VOL_OPT_MAPASCII 0x00002000u
#define VOL_OPT_DROPBOX 0x00004000u
#define VOL_OPT_NOFILEID 0x00008000u
#define VOL_OPT_NOSTAT 0x00010000u
#define VOL_OPT_UNIXPRIV 0x00020000u
#define VOL_OPT_NODEV 0x00040000u

/* Case-folding bits ("VOLCASEFOLD"), each named after its keyword. */
#define VOL_CASEFOLD_MTOULOWER 0x00000001u
#define VOL_CASEFOLD_MTOUUPPER 0x00000002u
#define VOL_CASEFOLD_UTOMUPPER 0x00000004u
#define VOL_CASEFOLD_UTOMLOWER 0x00000008u

/* One volume's settings.  loadvolinfo clears every field before it fills
 * any, so the storage may arrive uninitialised.  Each text is a separate
 * copy from malloc that belongs to the caller, who releases it with free()
 * or all at once with volinfo_free_texts();
 * an absent text is NULL.  The record holds texts even after a failed load
 * (root_path, once the root was found). */
struct volinfo {
  int32_t reserved;             /* for the caller; the load sets it to 0 */
  char *root_path;              /* absolute, link-free, ends in "/" */
  uint32_t volume_options;      /* VOL_OPT_* bits, "VOLUME_OPTS" */
  uint32_t casefold;            /* VOL_CASEFOLD_* bits, "VOLCASEFOLD" */
  char *cnid_backend;           /* "CNIDBACKEND" */
  char *cnid_dbpath;            /* "CNID_DBPATH" */
  char *volume_codepage;        /* "VOL_CHARSET" */
  int32_t volume_charset;       /* set by vol_load_charsets; -1 if refused */
  char *mac_codepage;           /* "MAC_CHARSET" */
  int32_t mac_charset;          /* set by vol_load_charsets; -1 if refused */
  int32_t adouble_version;      /* ADOUBLE_V1, ADOUBLE_V2, ADOUBLE_OSX or 0 */
  adouble_path_fn adouble_path; /* ad_path, ad_path_osx or NULL */
  char *cnid_dbd_host;          /* "CNIDDBDHOST" */
  int32_t cnid_dbd_port;        /* "CNIDDBDPORT", decimal */
};

/* Loads the settings of the volume that holds PATH (a file or a directory,
 * absolute or relative) into *VI.  The settings file is opened without
 * following a symbolic link in its last component and read only when it is
 * a regular file of at most 1 MiB.  Returns 0 once the settings file was
 * opened, locked and read to its end, whatever its lines hold; lines that
 * cannot be used are reported and skipped.  Returns -1 when an argument is
 * NULL (*VI untouched), when no volume holds PATH, or when the settings
 * file cannot be opened, locked or read; the record then holds what was
 * stored before the failure (root_path, once the root was found), which
 * the caller frees.  A record loaded again must first be freed with
 * volinfo_free_texts, or its texts leak.
 *
 * errno after -1:
 *   EINVAL        PATH or VI is NULL; or the settings file is neither a
 *                 regular file nor a directory (a FIFO, a device, ...),
 *                 which the message says as "Not a regular file"
 *   ENOENT        PATH does not exist, or no directory up to "/" holds
 *                 ".AppleDesktop", or the root has no settings file
 *   EACCES        a directory on the way, the root's ".AppleDesktop" or
 *                 the settings file may not be searched or read; the
 *                 search does not go round a directory it may not climb;
 *                 or ".AppleDesktop" is a symbolic link whose owner is
 *                 neither root nor the owner of where it leads, which is
 *                 not followed (the message names the link)
 *   ENOTDIR, ELOOP, ENAMETOOLONG
 *                 PATH, or the settings file's name, is not usable so; a
 *                 settings file that is a symbolic link gives ELOOP; a
 *                 bare file name without "/" and a marker that is a plain
 *                 file give ENOTDIR
 *   EISDIR        the settings file is a directory
 *   EFBIG         the settings file is, or grows while it is read, larger
 *                 than 1 MiB
 *   ENOMEM        no copy of the root's name could be made
 *   EINTR         a signal whose handler was installed without SA_RESTART
 *                 arrived while the load waited for the lock without bound
 *   ETIMEDOUT     the lock was not had within volinfo_set_lock_wait's bound
 *   EDEADLK       the calling process itself holds a record lock
 *                 (F_SETLK) in the way, on any part of the file, wherever
 *                 it lies among other locks, or takes one while the load
 *                 waits: waiting would never end
 *   EAGAIN        the directories on the way kept moving while the root was
 *                 looked for, and four attempts never agreed
 *   EMFILE, ENFILE
 *                 no descriptor was free ("error finding volume root (PATH):
 *                 Too many open files", or the settings file's open): a
 *                 load holds two at once, three where the marker is a link
 *   EXDEV         no name from the process's root leads to PATH's
 *                 directory, and so to the volume's root (it lies outside
 *                 a chroot, or on a detached mount): root_path is never a
 *                 name that leads elsewhere
 *   EBADF         the load went on in a child forked from the log function,
 *                 which holds none of its descriptors
 *   EIO, ...      what a failed read said
 * Each failure past the root's discovery is reported by a message
 * ("error opening volinfo (FILE): REASON", "error reading volinfo (FILE):
 * REASON", "strdup: REASON"), except an interrupted wait; so are EAGAIN
 * ("error finding volume root (PATH): REASON") and EXDEV ("error naming
 * volume root (PATH): REASON").
 *
 * root_path is the root's own name, proved after the fact to lead to the
 * directory the search found (looked up again without following a link):
 * followed by ".AppleDesktop/.volinfo" it names the file read, whatever
 * the volume's users move or link meanwhile.
 *
 * Blocking: the load waits for the shared lock while another process (or
 * another open file of this one) holds a write lock on the file: without
 * bound unless volinfo_set_lock_wait set one.  A signal whose handler was
 * installed without SA_RESTART ends the wait (EINTR); a wait with a bound
 * goes on through any handled signal, and only its bound ends it.  Nothing
 * else waits. */
VOLINFO_EXPORT int loadvolinfo(const char *path, struct volinfo *vi) VOLINFO_NOEXCEPT;

/* Registers the Mac codepage and then the volume codepage of a loaded
 * record with the charset registry (add_charset) and stores the identifiers
 * in mac_charset and volume_charset.  Returns 0 when both were accepted.  On
 * the first refusal it stores -1, writes "Setting codepage NAME as Mac
 * codepage failed" (or "... as volume codepage failed") and returns -1 with
 * errno EINVAL; a refused Mac codepage leaves volume_charset as it was.  An
 * absent name is passed to the registry as NULL and shown as the line the
 * file lacks, "(no MAC_CHARSET line)" or "(no VOL_CHARSET line)", in the
 * message.  A NULL VI returns -1 with errno EINVAL.  It may run on several
 * threads at once, each on its own record, as far as the registry allows
 * (the default one does). */
VOLINFO_EXPORT int vol_load_charsets(struct volinfo *vi) VOLINFO_NOEXCEPT;

/* Releases every text of *VI and sets it to NULL; the other fields stay.  A
 * NULL VI does nothing; so does a second call. */
VOLINFO_EXPORT void volinfo_free_texts(struct volinfo *vi) VOLINFO_NOEXCEPT;

/* A host's log function: receives each of the module's messages once, as
 * one escaped text without a line end, valid only during the call (copy it
 * to keep it).  It may be called from any thread that loads, at the same
 * time from several, and while the caller's load holds the settings file
 * open and locked; it must not throw, must not call volinfo_set_log (which
 * would wait for it to return) and should not fork without exec. */
typedef void volinfo_log_fn(void *context, const char *message);

/* Sends every later message to FN with CONTEXT instead of standard error;
 * volinfo_set_log(NULL, NULL) sends them to standard error again.  It may
 * be called while loads run on other threads, and in a forked child: once
 * it returns, the function it replaced is no longer called (it waits for
 * the calls in flight), and CONTEXT may go. */
VOLINFO_EXPORT void volinfo_set_log(volinfo_log_fn *fn, void *context) VOLINFO_NOEXCEPT;

/* How long a load waits for the settings file's lock, for the whole
 * process: MILLISECONDS, or without bound when negative (the default); 0
 * tries once.  A load that gives up returns -1 with errno ETIMEDOUT and the
 * message "error reading volinfo (FILE): Connection timed out".  Loads that
 * already wait keep the bound they began with.  Since 1.1. */
VOLINFO_EXPORT void volinfo_set_lock_wait(int milliseconds) VOLINFO_NOEXCEPT;

/* The library's version, "MAJOR.MINOR.PATCH", as VOLINFO_VERSION_STRING was
 * when it was built; a program may compare it with the header it was built
 * against.  Since 1.1. */
VOLINFO_EXPORT const char *volinfo_version(void) VOLINFO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
