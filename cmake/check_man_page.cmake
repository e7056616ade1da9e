# Checks one man page, as a test: cmake -DPAGE=<page> [-DPROGRAM=<program>] -P
# check_man_page.cmake. Fails when `man --warnings` (every groff warning
# turned on) says anything about the page, or when PROGRAM's --help lists an
# option the page does not name.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)
execute_process(COMMAND man --warnings=w -E UTF-8 -l ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings on ${PAGE} (exit ${status}):\n${warnings}")
endif()
if(text STREQUAL "")
  message(FATAL_ERROR "man shows nothing of ${PAGE}")
endif()

if(PROGRAM)
  execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help ended with ${status}")
  endif()
  # In the page's source an option is written with escaped hyphens: \-\-line.
  file(READ ${PAGE} source)
  string(REPLACE "\\-" "-" source "${source}")
  string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
  list(REMOVE_DUPLICATES options)
  set(missing "")
  foreach(option IN LISTS options)
    string(FIND "${source}" "${option}" at)
    if(at EQUAL -1)
      list(APPEND missing ${option})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "${PAGE} does not name what ${PROGRAM} --help lists: ${missing}")
  endif()
endif()
