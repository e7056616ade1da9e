# What `cmake --install` puts under the prefix, in two components that
# become the two Debian packages (cmake/packaging.cmake):
#   program: the programs, their man pages, the sample screens and drop
#            files, the README, the change log and the licence;
#   dev:     the kit library, its public headers under include/pelmorax/ (so
#            that "kit/doorkit.h" and the platform headers it includes keep
#            their paths), a CMake package giving doorkit::doorkit, a
#            pkg-config file, doorkit(3) and the example door; the testing
#            kit (doorkit-test, its library and header testkit/doorkit_test.h,
#            doorkit::test and doorkit_add_door_tests in the CMake package,
#            doorkit-test.pc, doorkit-test(1)).
# `cmake --install build --component dev` installs one of them alone.
include(CMakePackageConfigHelpers)

set(DOORKIT_PROGRAM_PACKAGE pelmorax)
set(DOORKIT_DEV_PACKAGE libdoorkit-dev)

set(DOORKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/doorkit)
set(DOORKIT_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(DOORKIT_PROGRAM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DOORKIT_PROGRAM_PACKAGE})
set(DOORKIT_DEV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DOORKIT_DEV_PACKAGE})

# --- program
foreach(program IN LISTS DOORKIT_PACKAGED_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  endif()
endforeach()
if(DOORKIT_PROGRAMS)
  # The screens the front end shows and the sample calls of the README, to
  # copy into a door's directory or to try the door on.
  install(FILES examples/BBS.PEL examples/BBSG.PEL examples/DOOR.SYS
          DESTINATION ${CMAKE_INSTALL_DATADIR}/pelmorax COMPONENT program)
  install(DIRECTORY examples/remote DESTINATION ${CMAKE_INSTALL_DATADIR}/pelmorax COMPONENT program)
  install(FILES README.md CHANGELOG.md DESTINATION ${DOORKIT_PROGRAM_DOC_DIR} COMPONENT program)
  install(FILES LICENSE DESTINATION ${DOORKIT_PROGRAM_DOC_DIR} RENAME copyright COMPONENT program)
endif()

# --- dev
install(TARGETS doorkit EXPORT doorkitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# The testing kit: its library and header, doorkit-test, and the CMake
# function that adds a door's tests (cmake/doorkit_test.cmake).
if(TARGET doorkit_test)
  target_include_directories(doorkit_test INTERFACE $<INSTALL_INTERFACE:${DOORKIT_INCLUDE_SUBDIR}>)
  install(TARGETS doorkit_test EXPORT doorkitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(TARGETS doorkit-test EXPORT doorkitTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
  install(FILES testkit/doorkit_test.h DESTINATION ${DOORKIT_INCLUDE_SUBDIR}/testkit COMPONENT dev)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/doorkit_test.cmake DESTINATION ${DOORKIT_CMAKE_DIR} COMPONENT dev)
endif()

# The headers are found at install time by following the includes of
# kit/doorkit.h, so a header that the public ones start to include is
# installed without a list to keep.
install(CODE "
  set(DOORKIT_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(DOORKIT_GENERATED_DIR \"${DOORKIT_GENERATED_INCLUDE_DIR}\")
  set(DOORKIT_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${DOORKIT_INCLUDE_SUBDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_headers.cmake\")
" COMPONENT dev)

install(EXPORT doorkitTargets NAMESPACE doorkit:: DESTINATION ${DOORKIT_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/doorkitConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/doorkitConfig.cmake INSTALL_DESTINATION ${DOORKIT_CMAKE_DIR})
# Before 1.0 a new minor version may change what a door sees.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/doorkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/doorkitConfig.cmake ${PROJECT_BINARY_DIR}/doorkitConfigVersion.cmake
        DESTINATION ${DOORKIT_CMAKE_DIR} COMPONENT dev)

# The .pc file finds the prefix from where it lies, so the tree can be
# installed under any --prefix and moved afterwards.
file(RELATIVE_PATH DOORKIT_PC_TO_PREFIX /prefix/${DOORKIT_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" DOORKIT_PC_TO_PREFIX ${DOORKIT_PC_TO_PREFIX})
set(DOORKIT_PC_LIBS "")
if(DOORKIT_SANITIZE)
  list(JOIN DOORKIT_SANITIZERS " " DOORKIT_PC_LIBS)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/doorkit.pc.in ${PROJECT_BINARY_DIR}/doorkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doorkit.pc DESTINATION ${DOORKIT_PKGCONFIG_DIR} COMPONENT dev)
if(TARGET doorkit_test)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/doorkit-test.pc.in ${PROJECT_BINARY_DIR}/doorkit-test.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/doorkit-test.pc DESTINATION ${DOORKIT_PKGCONFIG_DIR} COMPONENT dev)
endif()

install(FILES examples/door/CMakeLists.txt examples/door/mydoor.cpp examples/door/MYDOOR.ANS
              examples/door/MYDOOR.TXT
        DESTINATION ${DOORKIT_DEV_DOC_DIR}/examples/door COMPONENT dev)
install(DIRECTORY examples/door/tests DESTINATION ${DOORKIT_DEV_DOC_DIR}/examples/door COMPONENT dev)
install(FILES LICENSE DESTINATION ${DOORKIT_DEV_DOC_DIR} RENAME copyright COMPONENT dev)

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
