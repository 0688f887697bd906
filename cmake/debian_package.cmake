# SPDX-License-Identifier: MIT
# What Debian asks of every package besides its own files: the copyright in
# machine-readable form and the changelog, gzipped, in /usr/share/doc/PACKAGE,
# and stripped binaries without the compiler's .comment notes. Each package
# calls tintsort_debian_package once.

set(TINTSORT_MAINTAINER "tintsort developers <tintsort@example.org>"
  CACHE STRING "Maintainer field of the Debian packages")

set(TINTSORT_DEBIAN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/debian)
set(TINTSORT_DEBIAN_DOCS ${PROJECT_BINARY_DIR}/debian)

# The copyright file quotes LICENSE, indented as a DEP-5 text block (a lone
# "." stands for an empty line), so the two cannot drift apart.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE mit_text)
string(FIND "${mit_text}" "Permission is hereby granted" permission)
string(SUBSTRING "${mit_text}" ${permission} -1 mit_text)
string(STRIP "${mit_text}" mit_text)
string(REPLACE "\n\n" "\n.\n" mit_text "${mit_text}")
string(REPLACE "\n" "\n " TINTSORT_MIT_TEXT " ${mit_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${TINTSORT_DEBIAN_SOURCE}/copyright.in ${TINTSORT_DEBIAN_DOCS}/copyright @ONLY)

# The newest changelog entry must be the version being packaged.
file(STRINGS ${TINTSORT_DEBIAN_SOURCE}/changelog newest LIMIT_COUNT 1)
set(entry_pattern "^tintsort \\(${PROJECT_VERSION}\\) ")
if(NOT newest MATCHES "${entry_pattern}")
  message(FATAL_ERROR "cmake/debian/changelog starts with \"${newest}\": "
    "add an entry for version ${PROJECT_VERSION} at its top")
endif()
configure_file(${TINTSORT_DEBIAN_SOURCE}/changelog ${TINTSORT_DEBIAN_DOCS}/changelog COPYONLY)
# -n leaves out the name and time stamp, so every build makes the same bytes.
# gzip is essential on Debian; elsewhere the changelog is left out.
find_program(TINTSORT_GZIP gzip)
set(TINTSORT_DEBIAN_CHANGELOG)
if(TINTSORT_GZIP)
  set(TINTSORT_DEBIAN_CHANGELOG ${TINTSORT_DEBIAN_DOCS}/changelog.gz)
  add_custom_command(OUTPUT ${TINTSORT_DEBIAN_CHANGELOG}
    COMMAND ${TINTSORT_GZIP} -9 -n -k -f ${TINTSORT_DEBIAN_DOCS}/changelog
    DEPENDS ${TINTSORT_DEBIAN_DOCS}/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(tintsort_debian_changelog ALL DEPENDS ${TINTSORT_DEBIAN_CHANGELOG})
endif()

# tintsort_debian_package(PACKAGE [COMPONENT component]
#                         [BINARIES target... DESTINATION dir])
# Installs the copyright and the changelog into share/doc/PACKAGE, with the
# package's component when it has one. A stripped install (cpack, or cmake
# --install --strip) also removes from the BINARIES, installed in DESTINATION,
# the .comment section that the compiler and the C runtime's start files leave.
function(tintsort_debian_package package)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT;DESTINATION" "BINARIES")
  set(component)
  if(arg_COMPONENT)
    set(component COMPONENT ${arg_COMPONENT})
  endif()
  install(FILES ${TINTSORT_DEBIAN_DOCS}/copyright ${TINTSORT_DEBIAN_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} ${component})
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  foreach(target IN LISTS arg_BINARIES)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section .comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${arg_DESTINATION}/$<TARGET_FILE_NAME:${target}>\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()" ${component})
  endforeach()
endfunction()
