# The libraries the C++ compiler links on its own and the C compiler does
# not: the C++ runtime (libstdc++ or libc++, with what it needs).  A C
# program that links a static copy of the C++ parts needs them named.
set(VOLINFO_CXX_RUNTIME_LIBS ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM VOLINFO_CXX_RUNTIME_LIBS ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES VOLINFO_CXX_RUNTIME_LIBS)

# The same for a pkg-config file: "-lstdc++ -lm".
set(VOLINFO_CXX_RUNTIME_PC "")
foreach(lib IN LISTS VOLINFO_CXX_RUNTIME_LIBS)
  string(APPEND VOLINFO_CXX_RUNTIME_PC " -l${lib}")
endforeach()
string(STRIP "${VOLINFO_CXX_RUNTIME_PC}" VOLINFO_CXX_RUNTIME_PC)
