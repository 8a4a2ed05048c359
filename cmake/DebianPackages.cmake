# Debian packages, one per component, as Debian names them: cpack -G DEB in
# a build configured with -DCMAKE_INSTALL_PREFIX=/usr.  Libraries go into
# packages named after their SONAMEs, so that two SONAMEs can be installed
# side by side.
set(volinfo_deb_version ${PROJECT_VERSION}-1)
set(volinfo_deb_packages libvolinfo1 libvolinfo-defaults1 libvolinfo-dev volinfo)
set(volinfo_deb_components libvolinfo libdefaults dev tool)

# Every package carries the licence as its copyright file and the
# changelog, where Debian looks for them.
option(VOLINFO_PACKAGE_DOCS "Install the copyright file and changelog of each Debian package"
  ${volinfo_install_is_system})
if(VOLINFO_PACKAGE_DOCS)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE volinfo_licence)
  string(REGEX REPLACE "\n\n" "\n.\n" volinfo_licence "${volinfo_licence}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" volinfo_licence "${volinfo_licence}")
  string(REGEX REPLACE "\n+$" "" volinfo_licence "${volinfo_licence}")
  string(REGEX REPLACE "^MIT License\n \\.\n " "" volinfo_licence "${volinfo_licence}")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: volinfo

Files: *
Copyright: 2026 the volinfo developers
License: Expat
 ${volinfo_licence}
")
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    COMMAND ${VOLINFO_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog
      > ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(volinfo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
  foreach(package component IN ZIP_LISTS volinfo_deb_packages volinfo_deb_components)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright
        ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
      COMPONENT ${component})
    # What lintian is told to accept, each with the reason it is right.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/overrides/${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME volinfo)
set(CPACK_PACKAGE_VENDOR "the volinfo developers")
set(CPACK_PACKAGE_CONTACT "volinfo developers <volinfo-devel@lists.volinfo.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${volinfo_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://volinfo.org/")
# Dependencies on the C and C++ runtimes come from the binaries themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool needs the defaults library of this very build, whose dependency
# the tool package names itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# A library package runs ldconfig through the trigger Debian has for it;
# the postinst and postrm, which cpack would otherwise make to call
# ldconfig itself, have nothing to do.
set(volinfo_library_control
  ${PROJECT_SOURCE_DIR}/packaging/library/triggers
  ${PROJECT_SOURCE_DIR}/packaging/library/postinst
  ${PROJECT_SOURCE_DIR}/packaging/library/postrm)
set(CPACK_DEBIAN_LIBVOLINFO_PACKAGE_CONTROL_EXTRA ${volinfo_library_control})
set(CPACK_DEBIAN_LIBDEFAULTS_PACKAGE_CONTROL_EXTRA ${volinfo_library_control})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)

set(CPACK_DEBIAN_LIBVOLINFO_PACKAGE_NAME libvolinfo1)
set(CPACK_DEBIAN_LIBVOLINFO_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVOLINFO_DESCRIPTION
"volume information of an AFP file server (library)
libvolinfo finds the root of a volume offered to Mac clients from any path
inside it, reads the volume's settings file under a shared lock and fills
the server's volume information record: codepages, AppleDouble version, CNID
backend and database, volume options and case folding.")

set(CPACK_DEBIAN_LIBDEFAULTS_PACKAGE_NAME libvolinfo-defaults1)
set(CPACK_DEBIAN_LIBDEFAULTS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBDEFAULTS_DESCRIPTION
"default AppleDouble paths and charset registry for libvolinfo
libvolinfo_defaults holds the AppleDouble path functions and the iconv-based
charset registry that libvolinfo calls, for programs that do not bring their
own.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvolinfo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libvolinfo1 (= ${volinfo_deb_version}), libvolinfo-defaults1 (= ${volinfo_deb_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"volume information of an AFP file server (development files)
The C and C++ headers of libvolinfo, the links to its shared libraries, and
the pkg-config and CMake files with which a program built in C or C++ finds
them.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME volinfo)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libvolinfo-defaults1 (= ${volinfo_deb_version})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
"inspect, check and change the settings of AFP file-server volumes
volinfo shows what the file server makes of a volume's settings, checks
every volume below a directory at once, lints settings files, and changes
them safely while the server runs.")

set(CPACK_GENERATOR DEB)
include(CPack)
