# Installation: the shared library with its SONAME and versioned symbols, a
# static archive of the same objects for static linking, the header, the
# tools, a pkg-config file, a CMake package (Tessel::tessel), manual pages,
# desktop integration and examples; and a Debian package through CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The installed interface sees the header where it is installed.
set_property(TARGET tessel PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# libtessel.a: every layer's objects in one archive, so that
# `pkg-config --static --libs tessel` links a host without the build tree.
add_library(tessel_archive STATIC ${TESSEL_LAYER_OBJECTS})
set_target_properties(tessel_archive PROPERTIES OUTPUT_NAME tessel LINKER_LANGUAGE CXX)

install(TARGETS tessel EXPORT TesselTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS tessel
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)
install(TARGETS tessel_archive ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/tessel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tessel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tessel_viewer)
  install(TARGETS tessel_viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# pkg-config: the prefix is found from the file's own place, so the same file
# serves `cmake --install --prefix P` and the Debian package.
file(RELATIVE_PATH TESSEL_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TESSEL_PC_TO_PREFIX "${TESSEL_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/tessel.pc.in ${CMAKE_BINARY_DIR}/tessel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tessel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package: find_package(Tessel) gives Tessel::tessel.
set(TESSEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessel)
install(EXPORT TesselTargets NAMESPACE Tessel:: DESTINATION ${TESSEL_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/TesselConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TesselConfig.cmake INSTALL_DESTINATION ${TESSEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TesselConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TesselConfig.cmake ${CMAKE_BINARY_DIR}/TesselConfigVersion.cmake
  DESTINATION ${TESSEL_CMAKE_DIR})

# Documentation and examples.
set(TESSEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessel)
file(GLOB TESSEL_EXAMPLE_DOCUMENTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.svg)
install(FILES ${TESSEL_EXAMPLE_DOCUMENTS} DESTINATION ${TESSEL_DOC_DIR}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/host DESTINATION ${TESSEL_DOC_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${TESSEL_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/embedding.md DESTINATION ${TESSEL_DOC_DIR})

# Manual pages and desktop integration: file managers draw SVG and SVGZ
# thumbnails with `tessel render --max-size`, and open documents in the viewer.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/tessel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessel.thumbnailer
  DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
if(TARGET tessel_viewer)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/tessel-viewer.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tessel-viewer.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The Debian package (cpack -G DEB): everything above under /usr, the runtime
# dependencies found by dpkg-shlibdeps, a shlibs file and the ldconfig trigger
# for libtessel.so.0.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessel developers <tessel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plays animated SVG documents inside applications")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessel is a C library that plays animated SVG documents inside a host
application, rendering the changed areas of each frame into a buffer handed
to the host. This package holds the shared and static library, the header,
pkg-config and CMake files, the tessel command (render, play, info), the
tessel-viewer desktop viewer, a thumbnailer for file managers, manual pages
and an example host.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pkg-config")
set(CPACK_STRIP_FILES ON)
include(CPack)
