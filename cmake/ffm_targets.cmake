# Every subsystem is an OBJECT library; the shared library ffmpeg.so is made
# from all of them in api/. Object libraries (not archives) so that nothing
# that is only reached through the export list gets dropped by the linker.
function(ffm_object_library name)
  add_library(${name} OBJECT ${ARGN})
  target_compile_options(${name} PRIVATE ${FFM_WARNINGS})
  # Internal headers by their folder ("engine/ffm_object.h"), public ones
  # from include/ ("ffm/ffm_easy.h").
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
endfunction()

# Registers an object library as a part of the shared library ffmpeg.so.
function(ffm_library_part name)
  set_property(GLOBAL APPEND PROPERTY FFM_LIBRARY_PARTS ${name})
  target_compile_definitions(${name} PRIVATE FFM_BUILDING_LIBRARY)
endfunction()
