# What `cmake --install` puts under the prefix: the program, the kit library,
# its public headers under include/pelmorax/ (so that "kit/doorkit.h" and the
# platform headers it includes keep their paths), a CMake package giving
# doorkit::doorkit, and a pkg-config file.
include(CMakePackageConfigHelpers)

set(DOORKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/doorkit)
set(DOORKIT_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET pelmorax)
  install(TARGETS pelmorax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS doorkit EXPORT doorkitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers are found at install time by following the includes of
# kit/doorkit.h, so a header that the public ones start to include is
# installed without a list to keep.
install(CODE "
  set(DOORKIT_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(DOORKIT_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${DOORKIT_INCLUDE_SUBDIR}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_headers.cmake\")
")

install(EXPORT doorkitTargets NAMESPACE doorkit:: DESTINATION ${DOORKIT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/doorkitConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/doorkitConfig.cmake INSTALL_DESTINATION ${DOORKIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/doorkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/doorkitConfig.cmake ${PROJECT_BINARY_DIR}/doorkitConfigVersion.cmake
        DESTINATION ${DOORKIT_CMAKE_DIR})

# The .pc file finds the prefix from where it lies, so the tree can be
# installed under any --prefix and moved afterwards.
file(RELATIVE_PATH DOORKIT_PC_TO_PREFIX /prefix/${DOORKIT_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" DOORKIT_PC_TO_PREFIX ${DOORKIT_PC_TO_PREFIX})
set(DOORKIT_PC_LIBS "")
if(DOORKIT_SANITIZE)
  list(JOIN DOORKIT_SANITIZERS " " DOORKIT_PC_LIBS)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/doorkit.pc.in ${PROJECT_BINARY_DIR}/doorkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doorkit.pc DESTINATION ${DOORKIT_PKGCONFIG_DIR})
