# Cross-compiles for 32-bit Windows with Debian's mingw-w64 compilers of the
# win32 thread model: the compiler's runtime takes its locks and thread-local
# storage from the system itself, with no thread library of its own whose
# objects a DLL that is unloaded would leave behind in its host:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(FFM_MINGW_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FFM_MINGW_HOST}-gcc-win32)
set(CMAKE_CXX_COMPILER ${FFM_MINGW_HOST}-g++-win32)
set(CMAKE_RC_COMPILER ${FFM_MINGW_HOST}-windres)

# Headers and libraries come from the mingw-w64 tree only; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FFM_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
