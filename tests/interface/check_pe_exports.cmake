# Reads the export and import tables of a PE file with objdump -p and checks
# them: the library names itself NAME, exports exactly the names of LIST, and
# imports only system libraries and the libraries in ALSO_IMPORTS. NAME and
# LIST are optional (a program has no export table).
# Usage: cmake -DDLL=... [-DNAME=ffmpeg.dll] [-DLIST=exports.list] [-DOBJDUMP=...]
#              [-DALSO_IMPORTS=ffmpeg.dll] -P check_pe_exports.cmake
cmake_policy(VERSION 3.16)
if(NOT OBJDUMP)
  set(OBJDUMP objdump)
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()

# Libraries every Windows system has in its system directory.
set(system_dlls
  kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll ntdll.dll ws2_32.dll bcrypt.dll
  ole32.dll oleaut32.dll shell32.dll shlwapi.dll secur32.dll crypt32.dll psapi.dll version.dll)

string(REPLACE "\n" ";" lines "${out}")
set(dll_name "")
set(exported "")
set(imported "")
set(in_names FALSE)
foreach(l IN LISTS lines)
  if(l MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
    set(dll_name "${CMAKE_MATCH_1}")
  elseif(l MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND l MATCHES "^[ \t]*\\[[ 0-9]+\\] ([A-Za-z_][A-Za-z0-9_@?]*)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names AND NOT l MATCHES "^[ \t]*$")
    set(in_names FALSE)
  endif()
  if(l MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imported "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(errors "")
if(NAME AND NOT dll_name STREQUAL NAME)
  string(APPEND errors "the export table names the library '${dll_name}', not '${NAME}'\n")
endif()
if(LIST)
  include(${CMAKE_CURRENT_LIST_DIR}/export_list.cmake)
  ffm_list_differences("${exported}" ${LIST} exported differences)
  string(APPEND errors "${differences}")
endif()
string(TOLOWER "${system_dlls};${ALSO_IMPORTS}" allowed)
foreach(dll IN LISTS imported)
  string(TOLOWER "${dll}" d)
  if(NOT d IN_LIST allowed)
    string(APPEND errors "imports ${dll}, which is neither a system library nor allowed\n")
  endif()
endforeach()
if(errors)
  message(FATAL_ERROR "${DLL}:\n${errors}")
endif()
list(LENGTH exported n)
get_filename_component(file_name "${DLL}" NAME)
message(STATUS "${file_name}: ${n} exports; imports ${imported}")
