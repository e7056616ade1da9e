# The testing kit in CMake: doorkit_add_door_tests, the one line that adds a
# door's tests to ctest, and the kit's own targets for it. Included by the
# kit's build and installed beside doorkitConfig.cmake, which includes it
# too, so that a door built on the installed kit or beside its source tree
# writes the same line:
#
#   doorkit_add_door_tests(mydoor tests/*.dtest)
#
# Each test of each script (doorkit-test(1)) becomes the ctest test
# mydoor.SCRIPT.NAME, run as `doorkit-test --door=<mydoor> --test=NAME
# SCRIPT` in the door's source directory, from which `copy` and `dropfile
# ... from` take their files. A C++ file (.cpp) among them becomes the
# program mydoor_SCRIPT, linked with doorkit::test and given the door's path
# as DOORKIT_TEST_DOOR and its directory as DOORKIT_TEST_SOURCE_DIR; it is
# one ctest test, passing when it ends with exit code 0 (link a framework's
# main to it: target_link_libraries(mydoor_door_test PRIVATE GTest::gtest_main)).

# The testing kit's library doorkit::test and program doorkit::doorkit-test,
# made from the kit's source tree when they are not there yet (a door that
# builds the kit as its subdirectory gets them only when it asks for tests).
set_property(GLOBAL PROPERTY DOORKIT_TESTKIT_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
if(DEFINED DOORKIT_GENERATED_INCLUDE_DIR)
  set_property(GLOBAL PROPERTY DOORKIT_TESTKIT_GENERATED_DIR "${DOORKIT_GENERATED_INCLUDE_DIR}")
endif()
function(doorkit_testing_kit)
  if(TARGET doorkit::test)
    return()
  endif()
  get_property(source GLOBAL PROPERTY DOORKIT_TESTKIT_SOURCE_DIR)
  get_filename_component(source "${source}" ABSOLUTE)
  get_property(generated GLOBAL PROPERTY DOORKIT_TESTKIT_GENERATED_DIR)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(DOORKIT_VTERM REQUIRED IMPORTED_TARGET GLOBAL vterm)
  file(GLOB testkit_sources CONFIGURE_DEPENDS ${source}/testkit/*.cpp)
  # The key names and CP437 of the virtual PC's host side, which need
  # nothing else of it.
  add_library(doorkit_test STATIC ${testkit_sources} ${source}/platform/charset/cp437.cpp
                                  ${source}/platform/charset/utf8.cpp ${source}/platform/terminal/key_map.cpp)
  add_library(doorkit::test ALIAS doorkit_test)
  target_include_directories(doorkit_test PUBLIC $<BUILD_INTERFACE:${source}> $<BUILD_INTERFACE:${generated}>)
  target_compile_features(doorkit_test PRIVATE cxx_std_20 INTERFACE cxx_std_17)
  target_link_libraries(doorkit_test PUBLIC PkgConfig::DOORKIT_VTERM)
  add_executable(doorkit-test ${source}/programs/doorkit-test.cpp)
  add_executable(doorkit::doorkit-test ALIAS doorkit-test)
  target_link_libraries(doorkit-test PRIVATE doorkit_test)
  if(NOT DOORKIT_SANITIZE)
    target_link_options(doorkit-test PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
  endif()
endfunction()

# A macro, so that enable_testing() takes effect in the door's directory.
macro(doorkit_add_door_tests door)
  enable_testing()
  doorkit_add_door_tests_here(${door} ${ARGN})
endmacro()

function(doorkit_add_door_tests_here door)
  if(NOT TARGET doorkit::doorkit-test)
    doorkit_testing_kit()
  endif()
  set(scripts "")
  foreach(pattern IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    if(NOT found AND EXISTS ${pattern})
      set(found ${pattern})
    endif()
    if(NOT found)
      message(FATAL_ERROR "doorkit_add_door_tests(${door}): no file matches ${pattern}")
    endif()
    list(APPEND scripts ${found})
  endforeach()
  foreach(script IN LISTS scripts)
    get_filename_component(stem ${script} NAME_WE)
    get_filename_component(ext ${script} LAST_EXT)
    if(ext STREQUAL ".cpp")
      add_executable(${door}_${stem} ${script})
      target_link_libraries(${door}_${stem} PRIVATE doorkit::test)
      target_compile_definitions(${door}_${stem} PRIVATE DOORKIT_TEST_DOOR="$<TARGET_FILE:${door}>"
                                                         DOORKIT_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
      add_test(NAME ${door}.${stem} COMMAND ${door}_${stem} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
    file(STRINGS ${script} lines REGEX "^[ \t]*test[ \t]")
    set(run $<TARGET_FILE:doorkit::doorkit-test> --door=$<TARGET_FILE:${door}> --files=${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT lines)
      add_test(NAME ${door}.${stem} COMMAND ${run} ${script} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*test[ \t]+" "" name "${line}")
      string(REPLACE "\"" "" name "${name}")
      string(STRIP "${name}" name)
      string(REPLACE " " "_" id "${name}")
      add_test(NAME ${door}.${stem}.${id} COMMAND ${run} --test=${name} ${script}
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    endforeach()
  endforeach()
endfunction()
