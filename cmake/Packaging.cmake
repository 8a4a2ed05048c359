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
