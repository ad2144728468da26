# 32-bit x86 Linux on an x86-64 Debian machine: the system's compilers with
# -m32 (g++-multilib brings the 32-bit C and C++ run-time) and the 32-bit
# FFmpeg from a folder of unpacked i386 packages, as scripts/i386-root.sh
# makes it:
#
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386-linux.cmake \
#         -DFFM_I386_ROOT="$(scripts/i386-root.sh libavformat-dev ...)"
#
# Every binary carries the folder's library directories as its run path, so
# nothing needs LD_LIBRARY_PATH. GoogleTest is built from Debian's source
# package (googletest) with the same flags.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

if(NOT FFM_I386_ROOT AND DEFINED ENV{FFM_I386_ROOT})
  set(FFM_I386_ROOT "$ENV{FFM_I386_ROOT}")
endif()
if(NOT FFM_I386_ROOT OR NOT IS_DIRECTORY "${FFM_I386_ROOT}/usr/lib/i386-linux-gnu")
  message(FATAL_ERROR "FFM_I386_ROOT must name a folder made by scripts/i386-root.sh")
endif()
set(FFM_I386_ROOT "${FFM_I386_ROOT}" CACHE PATH "Unpacked i386 packages (scripts/i386-root.sh)")
# The compiler checks run in projects of their own; they need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FFM_I386_ROOT)

set(_ffm_i386_libs "${FFM_I386_ROOT}/usr/lib/i386-linux-gnu:${FFM_I386_ROOT}/lib/i386-linux-gnu")
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
# DT_RPATH (not DT_RUNPATH): it also serves the FFmpeg libraries' own
# dependencies, which carry no run path of their own.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-m32 -Wl,--disable-new-dtags -Wl,-rpath,${_ffm_i386_libs} -Wl,-rpath-link,${_ffm_i386_libs}")
endforeach()

# pkg-config sees the 32-bit .pc files only, and prefixes their paths with the
# folder.
set(ENV{PKG_CONFIG_LIBDIR}
    "${FFM_I386_ROOT}/usr/lib/i386-linux-gnu/pkgconfig:${FFM_I386_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${FFM_I386_ROOT}")
set(ENV{PKG_CONFIG_PATH} "")

set(FFM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build the tests with")
