# Checks that every link of the documents resolves, as a test:
#   cmake -DSOURCE_DIR=<the tree> -DDOCS=README.md,doc/writing-doors.md
#         -P check_doc_links.cmake
# A link is `[text](target)`: `#anchor` must name a heading of the same
# document, a relative path must name a file of the tree, and
# `path.md#anchor` a heading of that document. Anchors are made from
# headings as GitHub makes them: lower case, punctuation dropped, each space
# a hyphen, a repeated one numbered (-1, -2, ...). Addresses with a scheme
# (https:, mailto:) are not followed.
cmake_minimum_required(VERSION 3.25)

# The anchors of one document, into the variable named by out.
function(doc_anchors path out)
  file(READ ${path} text)
  # A heading inside a fenced block is no heading.
  string(REGEX REPLACE "\n```[^`]*\n```" "\n" text "\n${text}")
  string(REGEX MATCHALL "\n#+ [^\n]*" headings "${text}")
  set(anchors "")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^\n#+ " "" slug "${heading}")
    string(TOLOWER "${slug}" slug)
    string(REGEX REPLACE "[]!\"#$%&'()*+,./:;<=>?@[\\^`{|}~]" "" slug "${slug}")
    string(REPLACE " " "-" slug "${slug}")
    set(unique "${slug}")
    set(n 0)
    while("${unique}" IN_LIST anchors)
      math(EXPR n "${n} + 1")
      set(unique "${slug}-${n}")
    endwhile()
    list(APPEND anchors "${unique}")
  endforeach()
  set(${out} "${anchors}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" DOCS "${DOCS}")
set(problems "")
foreach(doc IN LISTS DOCS)
  set(path ${SOURCE_DIR}/${doc})
  if(NOT EXISTS ${path})
    string(APPEND problems "  ${doc}: no such document\n")
    continue()
  endif()
  get_filename_component(dir ${path} DIRECTORY)
  doc_anchors(${path} own)
  file(READ ${path} text)
  # Each link's target alone, between markers free of the brackets and
  # semicolons that CMake's lists would take for their own.
  string(REGEX MATCHALL "\\]\\([^)\n]*\\)" links "${text}")
  string(REGEX REPLACE "\\]\\(([^)\n]*)\\)" "<\\1>" targets "${links}")
  string(REGEX MATCHALL "<[^>\n]*>" targets "${targets}")
  set(checked 0)
  foreach(target IN LISTS targets)
    string(REGEX REPLACE "^<(.*)>$" "\\1" target "${target}")
    math(EXPR checked "${checked} + 1")
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    string(FIND "${target}" "#" hash)
    if(hash EQUAL -1)
      set(file "${target}")
      set(anchor "")
    else()
      string(SUBSTRING "${target}" 0 ${hash} file)
      math(EXPR from "${hash} + 1")
      string(SUBSTRING "${target}" ${from} -1 anchor)
    endif()
    if(file STREQUAL "")
      set(anchors "${own}")
    elseif(NOT EXISTS ${dir}/${file})
      string(APPEND problems "  ${doc}: (${target}): no file ${file}\n")
      continue()
    elseif(NOT anchor STREQUAL "")
      doc_anchors(${dir}/${file} anchors)
    endif()
    if(NOT anchor STREQUAL "" AND NOT "${anchor}" IN_LIST anchors)
      string(APPEND problems "  ${doc}: (${target}): no heading makes #${anchor}\n")
    endif()
  endforeach()
  message(STATUS "${doc}: ${checked} links")
endforeach()

if(problems)
  message(FATAL_ERROR "Links that lead nowhere:\n${problems}")
endif()
