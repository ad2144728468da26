# What `cmake --install` puts where, and the two ways other projects find the
# installed library: a pkg-config file and a CMake package configuration.
#
#   bin/ffm                          the command-line tool
#   lib/ffm-codec/ffmpeg.so          the library, in a folder of its own: its
#   lib/ffm-codec/ZTRASTER.so        file name must not shadow FFmpeg's
#                                    libraries; the raster stand-in beside
#                                    it, where the library loads it from
#   include/ffm/*.h                  the public headers
#   lib/pkgconfig/ffm-codec.pc       pkg-config --cflags --libs ffm-codec
#   lib/cmake/ffm-codec/             find_package(ffm-codec), target ffm::codec
#
# Run paths are relative to the files that carry them ($ORIGIN), so the
# installed tree may be moved as a whole. On Windows the DLLs go beside ffm.exe.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FFM_INSTALL_PLUGINDIR "${CMAKE_INSTALL_LIBDIR}/ffm-codec")
set(FFM_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/ffm-codec")
set(FFM_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# Relative paths between installed folders (given as if under one root).
file(RELATIVE_PATH ffm_pc_to_prefix "/${FFM_INSTALL_PKGCONFIGDIR}" "/")
string(REGEX REPLACE "/$" "" ffm_pc_to_prefix "${ffm_pc_to_prefix}")

# The library carries the installed run path already, which serves the build
# tree too (lib/ffmpeg.so and lib/ZTRASTER.so there): were
# they rewritten at install time, CMake would leave room for that in the built
# files as an empty run-path entry, which the loader reads as the current
# directory.
set_target_properties(ffmpeg PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN")
set_target_properties(ffmpeg PROPERTIES EXPORT_NAME codec)

install(TARGETS ffmpeg ZTRASTER EXPORT ffm-codec-targets
  LIBRARY DESTINATION ${FFM_INSTALL_PLUGINDIR}
  ARCHIVE DESTINATION ${FFM_INSTALL_PLUGINDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ffm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ffm
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT ffm-codec-targets NAMESPACE ffm::
  DESTINATION ${FFM_INSTALL_CMAKEDIR} FILE ffm-codec-targets.cmake)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ffm-codec-config.cmake.in
  ${CMAKE_BINARY_DIR}/package/ffm-codec-config.cmake
  INSTALL_DESTINATION ${FFM_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/ffm-codec-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/ffm-codec-config.cmake
  ${CMAKE_BINARY_DIR}/package/ffm-codec-config-version.cmake
  DESTINATION ${FFM_INSTALL_CMAKEDIR})

# The library has no "lib" prefix, so the pkg-config file names its file.
if(WIN32)
  set(FFM_PC_LIBS "\${plugindir}/$<TARGET_LINKER_FILE_NAME:ffmpeg>")
else()
  set(FFM_PC_LIBS "\${plugindir}/$<TARGET_LINKER_FILE_NAME:ffmpeg> -Wl,-rpath,\${plugindir}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ffm-codec.pc.in ${CMAKE_BINARY_DIR}/package/ffm-codec.pc.in
  @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/ffm-codec.pc
  INPUT ${CMAKE_BINARY_DIR}/package/ffm-codec.pc.in)
install(FILES ${CMAKE_BINARY_DIR}/package/ffm-codec.pc DESTINATION ${FFM_INSTALL_PKGCONFIGDIR})
