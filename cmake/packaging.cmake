# Debian packages, from a build directory: `cpack -G DEB` makes one package
# per install component (cmake/install.cmake), under /usr:
#   pelmorax        the programs, their man pages, the sample screens;
#   libdoorkit-dev  the kit for building doors: header, library, CMake
#                   package, doorkit.pc, doorkit(3); and the testing kit,
#                   doorkit-test with its library (which needs libvterm).
# The version is the project's, the Homepage the project's home page. The
# programs carry their C++ runtime and libtelnet inside them, so
# dpkg-shlibdeps finds only the C library and zlib (and libtelnet in a build
# with -DDOORKIT_STATIC_HOST_LIBS=OFF). A door built on the kit links
# libtelnet as a shared library, through pkg-config or the CMake package.
# The packages pass lintian without errors (the tests run it): man pages
# compressed, a copyright file in the machine-readable form, changelog.gz.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DOORKIT_PROGRAM_PACKAGE})
set(CPACK_PACKAGE_VENDOR "The PELMORAX and door kit authors")
set(CPACK_PACKAGE_CONTACT "${DOORKIT_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOORKIT_PACKAGE_MAINTAINER}")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${DOORKIT_PROGRAM_PACKAGE})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS ON)
# The first line of a description is the package's summary.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "BBS front-end door: an advertisement screen before the next door
PELMORAX runs while a caller is on line: it shows the caller an
advertisement screen (BBS.PEL, or BBSG.PEL for ANSI callers), pauses so that
it can be read, and hands the caller back to the board with the drop file
brought up to date. It reads PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS and
DOOR32.SYS, and reaches the caller on standard input and output, a socket, a
telnet connection or a serial port.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${DOORKIT_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtelnet-dev, libvterm-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "door kit for BBS doors in C++: static library and headers
The door kit reads the board's drop file, talks to the caller through an
interrupt-driven UART driver on a small virtual PC whose serial card is
wired to the caller's real line, mirrors the call on the sysop's screen with
a status line, and keeps the caller's time. This package holds the header
kit/doorkit.h, the static library, a CMake package (find_package(doorkit)),
doorkit.pc for pkg-config, the doorkit(3) manual page and an example door;
and the testing kit: doorkit-test, which runs a door's program on a
simulated clock with a scripted caller and checks what the caller and the
sysop saw, its library for tests in C++, and doorkit_add_door_tests() for
CMake.")

include(CPack)
