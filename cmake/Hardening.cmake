# The module runs inside a root server and the tool as root, so every build
# is hardened unless asked not to be, whatever flags the builder gives:
# stack protector (strong), stack clash protection, control-flow protection
# where the target has it, _FORTIFY_SOURCE in optimised builds, PIE, RELRO
# and BIND_NOW, each only where the compiler and linker take it.
option(VOLINFO_HARDENING
  "Harden every build: stack protector, stack clash protection, _FORTIFY_SOURCE, PIE, RELRO, BIND_NOW"
  ON)
if(NOT VOLINFO_HARDENING)
  return()
endif()

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "volinfo_takes${flag}" taken)
  check_c_compiler_flag(${flag} ${taken}_c)
  check_cxx_compiler_flag(${flag} ${taken}_cxx)
  if(${taken}_c AND ${taken}_cxx)
    add_compile_options(${flag})
  endif()
endforeach()

# Fortification needs optimisation, and is left to the sanitizers and the
# fuzzer where they run; flags that set a level already (dpkg-buildflags
# does) are the builder's choice.
if(NOT VOLINFO_SANITIZERS AND NOT VOLINFO_BUILD_FUZZERS
   AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=3>")
endif()

# Position-independent executables, as CMAKE_POSITION_INDEPENDENT_CODE asks.
check_pie_supported(LANGUAGES C CXX)

foreach(flag -z,relro -z,now)
  string(MAKE_C_IDENTIFIER "volinfo_links${flag}" taken)
  check_linker_flag(C "LINKER:${flag}" ${taken})
  if(${taken})
    add_link_options("LINKER:${flag}")
  endif()
endforeach()
