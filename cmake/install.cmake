# What `cmake --install` puts under the prefix, in two components that
# become the two Debian packages (cmake/packaging.cmake):
#   program: the programs, their man pages, the sample screens and drop
#            files, the README, the change log and the licence;
#   dev:     the kit library, its public headers under include/pelmorax/ (so
#            that "kit/doorkit.h" and the platform headers it includes keep
#            their paths), a CMake package giving doorkit::doorkit, a
#            pkg-config file, doorkit(3), the author's guide
#            (doc/writing-doors.md) and the example door; the testing
#            kit (doorkit-test, its library and header testkit/doorkit_test.h,
#            doorkit::test and doorkit_add_door_tests in the CMake package,
#            doorkit-test.pc, doorkit-test(1)).
# `cmake --install build --component dev` installs one of them alone.
include(CMakePackageConfigHelpers)

set(DOORKIT_PROGRAM_PACKAGE pelmorax)
set(DOORKIT_DEV_PACKAGE libdoorkit-dev)
# Who answers for the packages: the Maintainer of both and the copyright
# file's Upstream-Contact, as Debian wants them, "Name <address>".
set(DOORKIT_PACKAGE_MAINTAINER "PELMORAX and door kit authors <maintainers@pelmorax.example.org>"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")
# The licence in Debian's machine-readable form: each package's copyright file.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian_copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
# Debian's change log, compressed where Debian looks for it (changelog.gz in
# a package without a Debian revision): an entry for each release that
# CHANGELOG.md names, pointing to CHANGELOG.md, installed beside it, for what
# changed.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md doorkit_releases REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\] - ")
set(doorkit_debian_changelog "")
foreach(release IN LISTS doorkit_releases)
  string(REGEX REPLACE "^## \\[([^]]+)\\] - ([0-9-]+).*$" "\\1;\\2" fields "${release}")
  list(GET fields 0 version)
  list(GET fields 1 day)
  execute_process(COMMAND date -u -R -d "${day} 00:00:00" OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND doorkit_debian_changelog
         "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n"
         "  * Release ${version}: what changed is in CHANGELOG.md, beside this file.\n\n"
         " -- ${DOORKIT_PACKAGE_MAINTAINER}  ${when}\n\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/changelog "${doorkit_debian_changelog}")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9nc changelog > changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/changelog
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(doorkit_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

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
  install(FILES README.md CHANGELOG.md ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/copyright
          DESTINATION ${DOORKIT_PROGRAM_DOC_DIR} COMPONENT program)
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
install(FILES doc/writing-doors.md CHANGELOG.md ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/copyright
        DESTINATION ${DOORKIT_DEV_DOC_DIR} COMPONENT dev)

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
