# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR=... -DREADME=... -DMAN_DIR=... -P check_messages.cmake
#
# Fails unless the README and both manual pages show every text the programs
# print and every text built from the quantizer label (the banner and the two
# output file names): the texts of the programs' texts headers, and any
# printf literal left in the program sources. A "%s" in a message stands for
# any word, in a label text for the page's label; the manual pages' font
# escapes are ignored.

include(${CMAKE_CURRENT_LIST_DIR}/program_texts.cmake)

set(labels OctQuant NeuQuant)
set(man_pages ${MAN_DIR}/tintsort-oct.1 ${MAN_DIR}/tintsort-neu.1)

tintsort_program_texts(${SOURCE_DIR} names messages fields formats)
foreach(format IN LISTS formats)
  string(REPLACE "%s" "@LABEL@" text "${format}")  # "@LABEL@" marks where the label goes
  list(APPEND messages "${text}")
endforeach()
file(GLOB sources ${SOURCE_DIR}/programs/classic/*.cpp ${SOURCE_DIR}/programs/bmp/*.cpp)
foreach(source IN LISTS sources)
  file(READ ${source} code)
  string(REGEX MATCHALL "printf\\(\"[^\"]*\"" calls "${code}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^printf\\(\"(.*)\"$" "\\1" text "${call}")
    list(APPEND messages "${text}")
  endforeach()
endforeach()
list(LENGTH messages count)
if(count LESS 15)
  message(FATAL_ERROR "found only ${count} messages in ${SOURCE_DIR}: has the code changed shape?")
endif()

# The pattern that finds `text` with `label` in a document.
function(message_pattern text label out)
  string(REGEX REPLACE "\\\\n$" "" text "${text}")
  string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" text "${text}")
  string(REPLACE "%s" "[^ \n]+" text "${text}")
  string(REPLACE "@LABEL@" "${label}" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(missing)
file(READ ${README} readme)
foreach(page label IN ZIP_LISTS man_pages labels)
  file(READ ${page} roff)
  string(REGEX REPLACE "\\\\f[BIRP]" "" roff "${roff}")
  string(REPLACE "\\-" "-" roff "${roff}")
  string(REPLACE "\\&" "" roff "${roff}")
  foreach(text IN LISTS messages)
    if(text STREQUAL "%s")
      continue()
    endif()
    message_pattern("${text}" ${label} pattern)
    string(REGEX REPLACE "\\\\n$" "" shown "${text}")
    string(REPLACE "@LABEL@" "${label}" shown "${shown}")
    if(NOT roff MATCHES "${pattern}")
      list(APPEND missing "${page}: ${shown}")
    endif()
    if(NOT readme MATCHES "${pattern}")
      list(APPEND missing "${README}: ${shown}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES missing)
if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "not explained:\n  ${lines}")
endif()
message(STATUS "${count} messages and file names explained")
