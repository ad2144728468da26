# ffm_list_differences(NAMES LIST_FILE WHAT OUT): OUT is empty when the names
# are those of the list file (api/exports.list: one name a line), otherwise a
# message saying where they part; WHAT names the other side ("exported").
function(ffm_list_differences names list_file what out)
  file(STRINGS ${list_file} listed REGEX "^[A-Za-z_]")
  list(SORT names)
  list(SORT listed)
  if(names STREQUAL listed)
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${what} names differ from the list\n ${what}: ${names}\n listed: ${listed}\n"
        PARENT_SCOPE)
  endif()
endfunction()

# ffm_require_list(NAMES LIST_FILE WHAT): fails the script where they part.
function(ffm_require_list names list_file what)
  ffm_list_differences("${names}" ${list_file} ${what} differences)
  if(differences)
    message(FATAL_ERROR "${differences}")
  endif()
endfunction()
