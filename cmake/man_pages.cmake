# SPDX-License-Identifier: MIT
# Manual pages tintsort-oct(1) and tintsort-neu(1), made from one template
# (man/tintsort.1.in) and each program's paragraph about its quantizer
# (man/<program>.quantizer), so the two pages cannot drift apart.

# Date on the pages: the day of their last change, not of the build, so that
# every build makes the same bytes.
set(TINTSORT_MAN_DATE "2026-12-24")

find_program(TINTSORT_GZIP gzip)
mark_as_advanced(TINTSORT_GZIP)

set(TINTSORT_MAN_PAGES)
function(tintsort_man_page program label other_program)
  set(PROGRAM ${program})
  string(TOUPPER ${program} PROGRAM_UPPER)
  set(LABEL ${label})
  set(OTHER_PROGRAM ${other_program})
  set(MAN_DATE ${TINTSORT_MAN_DATE})
  set(paragraph ${PROJECT_SOURCE_DIR}/man/${program}.quantizer)
  file(READ ${paragraph} QUANTIZER)
  string(STRIP "${QUANTIZER}" QUANTIZER)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paragraph})
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/tintsort.1.in ${page} @ONLY)

  # Debian ships manual pages compressed; -n leaves out the name and time
  # stamp so that the archive is the same on every build.
  if(TINTSORT_GZIP)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${TINTSORT_GZIP} -9 -n -k -f ${page}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${program}.1")
    set(page ${page}.gz)
  endif()
  set(TINTSORT_MAN_PAGES ${TINTSORT_MAN_PAGES} ${page} PARENT_SCOPE)
endfunction()

tintsort_man_page(tintsort-oct OctQuant tintsort-neu)
tintsort_man_page(tintsort-neu NeuQuant tintsort-oct)
add_custom_target(tintsort_man_pages ALL DEPENDS ${TINTSORT_MAN_PAGES})

# Every message the programs can print, and every output file name, must be
# explained in the README and in both manual pages (a no-op unless testing is
# enabled).
add_test(NAME docs_explain_every_message
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DREADME=${PROJECT_SOURCE_DIR}/README.md
    -DMAN_DIR=${PROJECT_BINARY_DIR}/man
    -P ${PROJECT_SOURCE_DIR}/cmake/check_messages.cmake)
