# Builds the Debian packages of a build directory and checks them, as a
# test:
#   cmake -DCPACK=<cpack> -DBUILD_DIR=<build> -DOUT=<dir> -DVERSION=<x.y.z>
#         -DLIBDIR=<lib> -DSTATIC_HOST_LIBS=<ON|OFF> -DLINTIAN=<lintian>
#         -P check_packages.cmake
# Lists each package's contents, and fails when a package is missing, lacks
# a file it must hold, holds a file of the other, depends on the wrong
# packages, shows another version than the project's anywhere (the
# package, doorkit.pc, the CMake package, the header, the man pages, the
# change log and --version), has no Homepage or a copyright file that is
# not in the machine-readable form, or when lintian finds an error in it.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${log}")
endif()

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

function(field deb name out)
  execute_process(COMMAND dpkg-deb -f ${deb} ${name} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)

# One package: what it must depend on (a regular expression), a path part
# that only the other package may hold, and the files it must hold.
function(check_package name depends_pattern foreign)
  set(deb ${OUT}/${name}_${VERSION}_${arch}.deb)
  if(NOT EXISTS ${deb})
    file(GLOB made ${OUT}/*.deb)
    problem("no ${deb} (cpack made: ${made})")
    set(problems "${problems}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing)
  message(STATUS "${name}:\n${listing}")
  foreach(path IN LISTS ARGN)
    string(FIND "${listing}" " ./${path}\n" at)
    if(at EQUAL -1)
      problem("${name} lacks ${path}")
    endif()
  endforeach()
  string(FIND "${listing}" "${foreign}" at)
  if(NOT at EQUAL -1)
    problem("${name} holds a file under ${foreign}")
  endif()
  field(${deb} Version version)
  if(NOT version STREQUAL VERSION)
    problem("${name} is version ${version}")
  endif()
  field(${deb} Depends depends)
  if(NOT depends MATCHES "${depends_pattern}")
    problem("${name} depends on \"${depends}\"")
  endif()
  field(${deb} Homepage homepage)
  if(NOT homepage MATCHES "^https://")
    problem("${name} has the Homepage \"${homepage}\"")
  endif()
  # lintian's errors, each a line "E: package: tag ..."; its warnings and
  # notes are for a person to weigh.
  execute_process(COMMAND ${LINTIAN} --no-cfg --allow-root ${deb} RESULT_VARIABLE status OUTPUT_VARIABLE said
                  ERROR_VARIABLE said)
  message(STATUS "lintian ${name}:\n${said}")
  string(REGEX MATCHALL "(^|\n)E: [^\n]*" errors "${said}")
  foreach(error IN LISTS errors)
    string(STRIP "${error}" error)
    problem("lintian: ${error}")
  endforeach()
  if(NOT status EQUAL 0 AND errors STREQUAL "")
    problem("lintian did not check ${name} (exit ${status})")
  endif()
  execute_process(COMMAND dpkg-deb -x ${deb} ${OUT}/root)
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# The programs need the C library and zlib, or libtelnet where the host
# libraries are shared.
if(STATIC_HOST_LIBS)
  set(program_depends "^libc6 \\(>= [0-9.]+\\), zlib1g \\(>= [0-9:.]+\\)$")
else()
  set(program_depends "^libc6 \\(>= [0-9.]+\\), libtelnet2")
endif()
check_package(pelmorax "${program_depends}" /include/
              usr/bin/pelmorax usr/share/man/man1/pelmorax.1.gz
              usr/bin/doorkit-console usr/share/man/man1/doorkit-console.1.gz
              usr/share/pelmorax/BBS.PEL usr/share/pelmorax/BBSG.PEL usr/share/pelmorax/DOOR.SYS
              usr/share/pelmorax/remote/DOOR32.SYS
              usr/share/doc/pelmorax/copyright usr/share/doc/pelmorax/changelog.gz
              usr/share/doc/pelmorax/CHANGELOG.md usr/share/doc/pelmorax/README.md)
check_package(libdoorkit-dev "^libtelnet-dev, libvterm-dev, pkgconf \\| pkg-config, libc6 \\(>= [0-9.]+\\), libvterm0 \\(>= [^)]+\\)$" /bin/pelmorax
              usr/include/pelmorax/kit/doorkit.h usr/include/pelmorax/kit/doorkit_version.h
              usr/include/pelmorax/platform/pc.h usr/include/pelmorax/platform/devices/uart_regs.h
              usr/${LIBDIR}/libdoorkit.a usr/${LIBDIR}/pkgconfig/doorkit.pc
              usr/${LIBDIR}/cmake/doorkit/doorkitConfig.cmake usr/${LIBDIR}/cmake/doorkit/doorkitConfigVersion.cmake
              usr/${LIBDIR}/cmake/doorkit/doorkitTargets.cmake
              usr/share/man/man3/doorkit.3.gz usr/share/doc/libdoorkit-dev/changelog.gz
              usr/bin/doorkit-test usr/${LIBDIR}/libdoorkit_test.a usr/include/pelmorax/testkit/doorkit_test.h
              usr/${LIBDIR}/pkgconfig/doorkit-test.pc usr/${LIBDIR}/cmake/doorkit/doorkit_test.cmake
              usr/share/man/man1/doorkit-test.1.gz
              usr/share/doc/libdoorkit-dev/copyright usr/share/doc/libdoorkit-dev/writing-doors.md
              usr/share/doc/libdoorkit-dev/examples/door/mydoor.cpp
              usr/share/doc/libdoorkit-dev/examples/door/tests/calls.dtest)

# The version as each installed file shows it.
set(root ${OUT}/root/usr)
set(shown
    "${LIBDIR}/pkgconfig/doorkit.pc|Version: ${VERSION}\n"
    "${LIBDIR}/cmake/doorkit/doorkitConfigVersion.cmake|set(PACKAGE_VERSION \"${VERSION}\")"
    "include/pelmorax/kit/doorkit_version.h|#define DOORKIT_VERSION \"${VERSION}\"\n"
    "share/man/man1/pelmorax.1.gz|\"pelmorax ${VERSION}\""
    "share/man/man3/doorkit.3.gz|\"doorkit ${VERSION}\""
    "share/doc/pelmorax/CHANGELOG.md|\n## [${VERSION}] - "
    "share/doc/pelmorax/changelog.gz|pelmorax (${VERSION}) unstable; urgency=medium\n")
foreach(entry IN LISTS shown)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} path)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${entry}" ${from} -1 expected)
  if(EXISTS ${root}/${path} AND path MATCHES "\\.gz$")
    execute_process(COMMAND gzip -dc ${root}/${path} OUTPUT_VARIABLE text)
  elseif(EXISTS ${root}/${path})
    file(READ ${root}/${path} text)
  endif()
  if(EXISTS ${root}/${path})
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      problem("${path} does not show ${VERSION}")
    endif()
  endif()
endforeach()
# The copyright file in Debian's machine-readable form, with the licence.
file(READ ${root}/share/doc/pelmorax/copyright copyright)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n" OR
   NOT copyright MATCHES "\nFiles: \\*\nCopyright: [^\n]+\nLicense: Expat\n" OR
   NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted")
  problem("share/doc/pelmorax/copyright is not a machine-readable copyright file with the licence")
endif()
execute_process(COMMAND ${root}/bin/pelmorax --version OUTPUT_VARIABLE printed)
if(NOT printed MATCHES "^PELMORAX Ver \\.01a \\(door kit ${VERSION}\\)\n$")
  problem("the packaged pelmorax --version prints \"${printed}\"")
endif()

if(problems)
  message(FATAL_ERROR "The Debian packages:\n${problems}")
endif()
