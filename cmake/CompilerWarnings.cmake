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
