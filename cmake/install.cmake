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
