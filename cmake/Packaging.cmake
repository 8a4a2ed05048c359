# Installation: headers, both libraries, the tool, pkg-config files and a
# CMake package that provides volinfo::volinfo, volinfo::module and
# volinfo::defaults.
include(CMakePackageConfigHelpers)

install(TARGETS volinfo volinfo_module volinfo_defaults
  EXPORT volinfoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS volinfo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES volinfo/volinfo.h volinfo/volinfo.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/volinfo)
install(FILES docs/volinfo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
    interfaces/adouble_path.h
    interfaces/charset_registry.h
    interfaces/volinfo_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/volinfo/interfaces)

set(volinfo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/volinfo)
install(EXPORT volinfoTargets
  NAMESPACE volinfo::
  DESTINATION ${volinfo_cmake_dir})
configure_package_config_file(cmake/volinfoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/volinfoConfig.cmake
  INSTALL_DESTINATION ${volinfo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/volinfoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/volinfoConfig.cmake
    ${PROJECT_BINARY_DIR}/volinfoConfigVersion.cmake
  DESTINATION ${volinfo_cmake_dir})

# The .pc files find the prefix from where they lie, so that an install
# with --prefix at any place is usable as it stands.
file(RELATIVE_PATH VOLINFO_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc volinfo volinfo-module volinfo-defaults)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Shell completions where bash-completion and zsh look for them.  Debian's
# zsh searches vendor-completions for what packages install below /usr.
install(FILES completions/volinfo.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME volinfo)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(volinfo_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(volinfo_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(VOLINFO_ZSH_COMPLETION_DIR ${volinfo_zsh_default} CACHE STRING
  "Where the zsh completion is installed, below the prefix")
install(FILES completions/_volinfo DESTINATION ${VOLINFO_ZSH_COMPLETION_DIR})

# A Debian package of all of it: cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME volinfo)
set(CPACK_PACKAGE_VENDOR "the volinfo developers")
set(CPACK_PACKAGE_CONTACT "the volinfo developers <volinfo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_GENERATOR DEB)
include(CPack)
