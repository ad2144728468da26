# The 32-bit Windows build (see cmake/toolchain-mingw-i686.cmake): FFmpeg
# cross-built from Debian's source, linked statically together with the
# compiler's runtime, so that ffmpeg.dll imports system libraries only (it
# loads the host's ZTRASTER.dll itself, by its full path).

set(FFM_FFMPEG_PREFIX "" CACHE PATH
  "FFmpeg built for Windows (scripts/ffmpeg-mingw.sh prints it; built on first configure when empty)")
if(NOT FFM_FFMPEG_PREFIX)
  message(STATUS "FFmpeg for Windows: scripts/ffmpeg-mingw.sh (built once into the user's cache)")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/ffmpeg-mingw.sh
    OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${prefix}")
    message(FATAL_ERROR "scripts/ffmpeg-mingw.sh failed")
  endif()
  set(FFM_FFMPEG_PREFIX "${prefix}" CACHE PATH "FFmpeg built for Windows" FORCE)
endif()

# Another FFmpeg (a new version or other flags) replaces what an earlier
# configure found of the last one: pkg-config's results are cached.
if(NOT "${FFM_FFMPEG_PREFIX}" STREQUAL "${FFM_FFMPEG_PREFIX_FOUND}")
  unset(__pkg_config_checked_FFMPEG CACHE)
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(v IN LISTS cached)
    if(v MATCHES "^pkgcfg_lib_FFMPEG_")
      unset(${v} CACHE)
    endif()
  endforeach()
  set(FFM_FFMPEG_PREFIX_FOUND "${FFM_FFMPEG_PREFIX}" CACHE INTERNAL "")
endif()

# pkg-config reads only the cross-built FFmpeg's files; their libraries are
# found under that prefix.
set(ENV{PKG_CONFIG_LIBDIR} "${FFM_FFMPEG_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
list(APPEND CMAKE_FIND_ROOT_PATH "${FFM_FFMPEG_PREFIX}")

# No DLL of the compiler's runtime (libgcc, libstdc++, winpthread) or of zlib
# beside ours: static archives, never import libraries of other DLLs. (The
# system's import libraries are archives too.)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
add_link_options(-static -static-libgcc -static-libstdc++)

# The Windows version the binaries need, in their headers: Vista (6.0), for
# the slim locks, condition variables and one-time initialisation of FFmpeg's
# threads, and the cryptography library of its random seeds. The linker's
# default, 4.0, is a system they do not run on. The package's checks compare
# it with the imports (tests/interface/windows_versions.cmake).
set(FFM_WINDOWS_VERSION 6.0)
add_link_options("LINKER:--major-os-version=6,--minor-os-version=0"
                 "LINKER:--major-subsystem-version=6,--minor-subsystem-version=0")

# The programs find the libraries beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The test suite and the benchmarks are built for Linux; the Windows build
# makes the package only unless asked.
option(FFM_BUILD_TESTS "Build the test suite" OFF)
option(FFM_BUILD_BENCH "Build the benchmarks" OFF)
