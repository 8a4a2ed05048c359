# Warning flags and sanitizers shared by every target of the project.
add_library(volinfo_build_flags INTERFACE)

target_compile_options(volinfo_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wformat=2 -Wundef -Wcast-align
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor>)

if(VOLINFO_WARNINGS_AS_ERRORS)
  target_compile_options(volinfo_build_flags INTERFACE -Werror)
endif()

if(VOLINFO_SANITIZERS)
  target_compile_options(volinfo_build_flags INTERFACE
    -fsanitize=${VOLINFO_SANITIZERS} -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  target_link_options(volinfo_build_flags INTERFACE
    -fsanitize=${VOLINFO_SANITIZERS})
endif()

# Each shared library names its exports, all in one version node, in a
# linker version script beside its sources: volinfo_version_script(TARGET MAP).
include(CheckLinkerFlag)
check_linker_flag(C "LINKER:--version-script=${PROJECT_SOURCE_DIR}/volinfo/volinfo.map"
  VOLINFO_HAVE_VERSION_SCRIPT)
function(volinfo_version_script target map)
  if(BUILD_SHARED_LIBS AND VOLINFO_HAVE_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
