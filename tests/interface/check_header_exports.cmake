# Compares the functions the public headers declare (every FFM_API
# declaration in HEADERS, a folder) with the export list LIST.
file(GLOB headers ${HEADERS}/*.h)
set(declared "")
foreach(h IN LISTS headers)
  file(READ ${h} text)
  # A declaration starts a line with FFM_API; its name stands right before
  # the parameter list, on the same line or after a line break.
  string(REGEX MATCHALL "(^|\n)FFM_API[^;{(]*[ *][A-Za-z_][A-Za-z0-9_]*\\(" found "${text}")
  foreach(d IN LISTS found)
    string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${d}")
    list(APPEND declared ${name})
  endforeach()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/export_list.cmake)
ffm_require_list("${declared}" ${LIST} declared)
list(LENGTH declared n)
message(STATUS "${n} declarations, as listed")
