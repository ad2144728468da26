# Installs the build into a temporary prefix outside the source tree, moves
# the installed tree elsewhere (run paths must be relative), then builds and
# runs a small C program of another project against it: once through
# pkg-config, once through find_package.
#
# cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DLIBDIR=... -DVERSION=...
#       -DC_COMPILER=... -DPKG_CONFIG=... [-DEXTRA_FLAGS=...] [-DEXTRA_LINK_FLAGS=...]
#       [-DTOOLCHAIN_FILE=...] [-DFOREIGN_ROOT=...] [-DFFMPEG_RPATH=DIR:...] -P install_test.cmake
#
# FOREIGN_ROOT names the folder of a cross build's FFmpeg (the 32-bit build's
# unpacked i386 packages): the toolchain links every program with run paths
# into it, which stand for the system's library directories there.
# FFMPEG_RPATH lists the library folders of an FFmpeg outside the system's
# (another generation): the library and the tool carry them as run paths.
cmake_minimum_required(VERSION 3.16)

foreach(v BUILD_DIR CONSUMER_DIR LIBDIR VERSION C_COMPILER PKG_CONFIG)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "install_test.cmake needs -D${v}=...")
  endif()
endforeach()

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 10 tag)
set(work "${tmp}/ffm-install-test-${tag}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

function(fail message)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${message}")
endfunction()

# Runs a command without LD_LIBRARY_PATH; its standard output in `run_out`.
function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    fail("failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    fail("${what}: expected /${regex}/ in:\n${text}")
  endif()
endfunction()

# ---- Install, then move the whole tree --------------------------------------
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${work}/staged")
file(RENAME "${work}/staged" "${work}/prefix")
set(prefix "${work}/prefix")

foreach(f bin/ffm ${LIBDIR}/ffm-codec/ffmpeg.so ${LIBDIR}/ffm-codec/ZTRASTER.so
          include/ffm/ffm_api.h include/ffm/ffm_easy.h include/ffm/ffm_export.h
          ${LIBDIR}/pkgconfig/ffm-codec.pc ${LIBDIR}/cmake/ffm-codec/ffm-codec-config.cmake
          ${LIBDIR}/cmake/ffm-codec/ffm-codec-config-version.cmake)
  if(NOT EXISTS "${prefix}/${f}")
    fail("not installed: ${f}")
  endif()
endforeach()
# ffmpeg.so would shadow FFmpeg's own libraries in the library folder itself.
if(EXISTS "${prefix}/${LIBDIR}/ffmpeg.so")
  fail("ffmpeg.so was installed into ${LIBDIR}/ itself")
endif()

# Every run path is relative to the file that carries it.
string(REPLACE ":" ";" ffmpeg_rpath "${FFMPEG_RPATH}")
find_program(READELF readelf)
if(READELF)
  foreach(f bin/ffm ${LIBDIR}/ffm-codec/ffmpeg.so ${LIBDIR}/ffm-codec/ZTRASTER.so)
    run(${READELF} -d "${prefix}/${f}")
    string(REGEX MATCHALL "(RPATH|RUNPATH)[^\n]*\\[[^]]*\\]" paths "${run_out}")
    foreach(entry IN LISTS paths)
      string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" value "${entry}")
      string(REPLACE ":" ";" value "${value}")
      foreach(p IN LISTS value)
        if(FOREIGN_ROOT AND p MATCHES "^${FOREIGN_ROOT}/")
          continue()  # the cross build's own system libraries
        endif()
        if(p IN_LIST ffmpeg_rpath)
          continue()  # the FFmpeg built against, outside the system's folders
        endif()
        if(NOT p MATCHES "^\\$ORIGIN")
          fail("${f} carries the run path ${p}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

# ---- The installed tool, from the moved tree -----------------------------------
run("${prefix}/bin/ffm" --version)
expect_match("${run_out}" "^ffm ${VERSION}\n" "ffm --version")

set(clip "${work}/clip.avi")
run(ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=64x48:rate=5:duration=0.4
    -c:v mpeg4 "${clip}")
run("${prefix}/bin/ffm" probe --json "${clip}")
expect_match("${run_out}" "\"width\": 64" "ffm probe --json")

# ---- A program of another project ------------------------------------------------
file(COPY "${CONSUMER_DIR}/" DESTINATION "${work}/src")
set(expected "consumer: mpeg4 64x48, first frame 48x64, first pixel alpha 255")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS} ${EXTRA_LINK_FLAGS}")

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run(${PKG_CONFIG} --modversion ffm-codec)
expect_match("${run_out}" "^${VERSION}\n" "pkg-config --modversion")
run(${PKG_CONFIG} --cflags --libs ffm-codec)
separate_arguments(pc_flags UNIX_COMMAND "${run_out}")
file(MAKE_DIRECTORY "${work}/pc")
run(${C_COMPILER} -std=c99 -Wall -Werror ${extra} "${work}/src/main.c" ${pc_flags}
    -o "${work}/pc/consumer")
run("${work}/pc/consumer" "${clip}")
expect_match("${run_out}" "${expected}" "the pkg-config build")

# Through find_package.
set(cross "")
if(TOOLCHAIN_FILE)
  set(cross "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}" "-DFFM_I386_ROOT=${FOREIGN_ROOT}")
endif()
run(${CMAKE_COMMAND} -S "${work}/src" -B "${work}/cm" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_LINK_FLAGS}" ${cross})
run(${CMAKE_COMMAND} --build "${work}/cm")
run("${work}/cm/consumer" "${clip}")
expect_match("${run_out}" "${expected}" "the find_package build")

file(REMOVE_RECURSE "${work}")
message(STATUS "installed, moved, and built against with pkg-config and find_package")
