// In the POSIX build (VOLINFO_POSIX_ONLY) the module uses nothing beyond
// POSIX.1-2008.  Included after every other header of a source file, this
// poisons the Linux interfaces the module otherwise uses, so that a use
// outside the Linux branches fails to compile even where the C library
// declares them.
#pragma once

#if VOLINFO_POSIX_ONLY
#undef O_PATH
#undef AT_EMPTY_PATH
#undef F_OFD_SETLK
#undef F_OFD_SETLKW
#undef F_OFD_GETLK
#pragma GCC poison O_PATH AT_EMPTY_PATH F_OFD_SETLK F_OFD_SETLKW F_OFD_GETLK
#pragma GCC poison openat2 open_how RESOLVE_NO_SYMLINKS SYS_openat2 syscall readlink SYS_kcmp
#endif
