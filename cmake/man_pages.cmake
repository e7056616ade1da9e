# The man pages. Each is written by hand in man(7) macros as
# man/NAME.SECTION.in, made into the build tree with the version (and
# compressed beside it), installed compressed with its package by `cmake
# --install`, and checked by the tests with `man --warnings` and against
# the program's --help. A page is one call:
#   doorkit_man_page(pelmorax.1 COMPONENT program PROGRAM pelmorax)
# COMPONENT names the package the page goes into (program or dev); PROGRAM,
# for the page of a program, is the target whose --help the page must cover,
# and the page is installed only with that program.
set(DOORKIT_MAN_DIR ${PROJECT_BINARY_DIR}/man)

function(doorkit_man_page page)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT;PROGRAM" "")
  if(arg_PROGRAM AND NOT TARGET ${arg_PROGRAM})
    return()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${DOORKIT_MAN_DIR}/${page} @ONLY)
  set_property(GLOBAL APPEND PROPERTY DOORKIT_MAN_PAGES "${page}|${arg_PROGRAM}")
  # Installed compressed, as Debian wants them; -n keeps the name and the
  # time out, so that the same page always makes the same file.
  add_custom_command(OUTPUT ${DOORKIT_MAN_DIR}/${page}.gz
                     COMMAND gzip -9nc ${page} > ${page}.gz
                     DEPENDS ${DOORKIT_MAN_DIR}/${page}
                     WORKING_DIRECTORY ${DOORKIT_MAN_DIR})
  add_custom_target(man_${page} ALL DEPENDS ${DOORKIT_MAN_DIR}/${page}.gz)
  if(DOORKIT_INSTALL)
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
    install(FILES ${DOORKIT_MAN_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${arg_COMPONENT})
  endif()
endfunction()

# One test per page: `man --warnings` finds nothing to say, and a program's
# page names every option its --help lists, and gives no other.
function(doorkit_man_page_tests)
  get_property(pages GLOBAL PROPERTY DOORKIT_MAN_PAGES)
  foreach(entry IN LISTS pages)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 page)
    list(LENGTH fields n)
    set(program "")
    if(n GREATER 1)
      list(GET fields 1 target)
      if(target)
        set(program $<TARGET_FILE:${target}>)
      endif()
    endif()
    add_test(NAME man_page.${page}
             COMMAND ${CMAKE_COMMAND} -DPAGE=${DOORKIT_MAN_DIR}/${page} -DPROGRAM=${program}
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_man_page.cmake)
  endforeach()
endfunction()
