# Installation: headers, both libraries, the tool, pkg-config files and a
# CMake package that provides volinfo::volinfo, volinfo::module and
# volinfo::defaults.  Each file belongs to a component, one per Debian
# package (debian/*.install lists them): the two runtime libraries, the
# development files and the tool.
include(CMakePackageConfigHelpers)

install(TARGETS volinfo_module
  EXPORT volinfoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvolinfo NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS volinfo_defaults
  EXPORT volinfoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libdefaults NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS volinfo EXPORT volinfoTargets)
install(TARGETS volinfo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

install(FILES volinfo/volinfo.h volinfo/volinfo.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/volinfo COMPONENT dev)
install(FILES
    interfaces/adouble_path.h
    interfaces/charset_registry.h
    interfaces/volinfo_export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/volinfo/interfaces COMPONENT dev)

# The schemas of the tool's JSON outputs, for those who validate them.
install(DIRECTORY docs/schemas/ DESTINATION ${CMAKE_INSTALL_DATADIR}/volinfo/schemas
  COMPONENT tool FILES_MATCHING PATTERN "*.schema.json")

# Manual pages are installed compressed, as man(1) reads them everywhere:
# the tool's with the tool, the library's (section 3) with the development
# files.  A page that documents two functions is found by either name.
find_program(VOLINFO_GZIP gzip REQUIRED)
set(volinfo_library_pages
  ad_path add_charset libvolinfo loadvolinfo vol_load_charsets volinfo_free_texts
  volinfo_set_lock_wait volinfo_set_log volinfo_version)
set(volinfo_page_aliases "ad_path_osx=ad_path" "charset_name=add_charset")
set(volinfo_compressed_pages)
foreach(page IN ITEMS volinfo.1 LISTS volinfo_library_pages)
  if(page STREQUAL "volinfo.1")
    set(source ${PROJECT_SOURCE_DIR}/docs/volinfo.1)
  else()
    set(page ${page}.3)
    set(source ${PROJECT_SOURCE_DIR}/docs/man3/${page})
  endif()
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${VOLINFO_GZIP} -9n -c ${source} > ${PROJECT_BINARY_DIR}/man/${page}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND volinfo_compressed_pages ${PROJECT_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(volinfo_manual ALL DEPENDS ${volinfo_compressed_pages})
install(FILES ${PROJECT_BINARY_DIR}/man/volinfo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT tool)
list(TRANSFORM volinfo_library_pages REPLACE "(.+)" "${PROJECT_BINARY_DIR}/man/\\1.3.gz")
install(FILES ${volinfo_library_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT dev)
foreach(alias IN LISTS volinfo_page_aliases)
  string(REPLACE "=" ";" alias ${alias})
  list(GET alias 0 name)
  list(GET alias 1 target)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  file(CREATE_LINK ${target}.3.gz ${PROJECT_BINARY_DIR}/man/${name}.3.gz SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name}.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
    COMPONENT dev)
endforeach()

set(volinfo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/volinfo)
install(EXPORT volinfoTargets
  NAMESPACE volinfo::
  DESTINATION ${volinfo_cmake_dir}
  COMPONENT dev)
configure_package_config_file(cmake/volinfoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/volinfoConfig.cmake
  INSTALL_DESTINATION ${volinfo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/volinfoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/volinfoConfig.cmake
    ${PROJECT_BINARY_DIR}/volinfoConfigVersion.cmake
  DESTINATION ${volinfo_cmake_dir}
  COMPONENT dev)

# The .pc files find the prefix from where they lie, so that an install
# with --prefix at any place is usable as it stands.
file(RELATIVE_PATH VOLINFO_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc volinfo volinfo-module volinfo-defaults)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endforeach()

# Shell completions where bash-completion and zsh look for them.  Debian's
# zsh searches vendor-completions for what packages install below /usr.
install(FILES completions/volinfo.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME volinfo
  COMPONENT tool)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(volinfo_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(volinfo_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(VOLINFO_ZSH_COMPLETION_DIR ${volinfo_zsh_default} CACHE STRING
  "Where the zsh completion is installed, below the prefix")
install(FILES completions/_volinfo DESTINATION ${VOLINFO_ZSH_COMPLETION_DIR} COMPONENT tool)

# The Ansible module, where Ansible finds the modules of the machine it
# runs on without being told (its library path holds
# /usr/share/ansible/plugins/modules): a play says volinfo_setting.
install(FILES packaging/ansible/volinfo_setting.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/ansible/plugins/modules COMPONENT tool)

# The timer that writes check's metrics where the node exporter's textfile
# collector reads them; shipped disabled, as Debian ships timers.
install(FILES packaging/systemd/volinfo-check.service packaging/systemd/volinfo-check.timer
  DESTINATION lib/systemd/system COMPONENT tool)

