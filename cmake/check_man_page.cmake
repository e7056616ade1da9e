# Checks one man page, as a test: cmake -DPAGE=<page> [-DPROGRAM=<program>] -P
# check_man_page.cmake. Fails when `man --warnings` (every groff warning
# turned on) says anything about the page, when PROGRAM's --help lists an
# option the page does not name, or when the page's SYNOPSIS or OPTIONS give
# one --help does not list.
cmake_policy(SET CMP0057 NEW)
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
  # In the page's source an option is written with escaped hyphens (\-\-line)
  # and often in a font of its own (\fB\-LOCAL\fR).
  file(READ ${PAGE} source)
  string(REPLACE "\\-" "-" source "${source}")
  string(REGEX REPLACE "\\\\f[BIRP]|\\\\c" "" source "${source}")

  # The options a text names, in lower case: --name, and -NAME of one dash
  # where a blank, a comma, a bracket, a parenthesis or a bar comes before
  # it.
  function(options_of text out)
    # Brackets would hold a CMake list together: they count as blanks.
    string(REGEX REPLACE "[][]" " " text "${text}")
    string(REGEX MATCHALL "--[A-Za-z][A-Za-z-]*" long "${text}")
    string(REGEX MATCHALL "[ \t\n,|(]-[A-Za-z?][A-Za-z0-9]*" short "${text}")
    set(all "")
    foreach(option IN LISTS long short)
      string(REGEX REPLACE "^[^-]" "" option "${option}")
      string(TOLOWER "${option}" option)
      list(APPEND all "${option}")
    endforeach()
    list(REMOVE_DUPLICATES all)
    set(${out} "${all}" PARENT_SCOPE)
  endfunction()

  # Every option --help lists is on the page...
  options_of("${help}" listed)
  options_of("${source}" named)
  set(missing "")
  foreach(option IN LISTS listed)
    if(NOT option IN_LIST named)
      list(APPEND missing ${option})
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "${PAGE} does not name what ${PROGRAM} --help lists: ${missing}")
  endif()

  # ...and every option the page's SYNOPSIS and OPTIONS give is one --help
  # lists (the rest of the page may name other programs' options).
  set(given "")
  foreach(section SYNOPSIS OPTIONS)
    string(REGEX MATCH "\n\\.SH ${section}\n([^\n]|\n[^.]|\n\\.[^S]|\n\\.S[^H])*" part "${source}")
    string(APPEND given "${part}")
  endforeach()
  if(given STREQUAL "")
    message(FATAL_ERROR "${PAGE} has no SYNOPSIS or OPTIONS")
  endif()
  options_of("${given}" paged)
  set(unknown "")
  foreach(option IN LISTS paged)
    if(NOT option IN_LIST listed)
      list(APPEND unknown ${option})
    endif()
  endforeach()
  if(unknown)
    message(FATAL_ERROR "${PAGE} gives options ${PROGRAM} --help does not list: ${unknown}")
  endif()
endif()
