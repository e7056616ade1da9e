# Installs kit/doorkit.h and every header of the project it includes, and
# those they include, each under its own path below
# DOORKIT_HEADER_DESTINATION. A header is looked for in the source tree, then
# among those made at configure time (DOORKIT_GENERATED_DIR). Run by
# `cmake --install`.
set(pending kit/doorkit.h)
set(installed "")
while(pending)
  list(POP_FRONT pending header)
  list(FIND installed ${header} seen)
  if(seen GREATER -1)
    continue()
  endif()
  list(APPEND installed ${header})
  set(path ${DOORKIT_SOURCE_DIR}/${header})
  if(NOT EXISTS ${path})
    set(path ${DOORKIT_GENERATED_DIR}/${header})
  endif()
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "public header ${header} is included but neither in the source tree nor made by CMake")
  endif()
  get_filename_component(subdir ${header} DIRECTORY)
  file(INSTALL ${path} DESTINATION ${DOORKIT_HEADER_DESTINATION}/${subdir})
  # Project headers are included by their path from the top of the tree.
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    list(APPEND pending ${included})
  endforeach()
endwhile()
