# SPDX-License-Identifier: MIT
# cmake -DLIBRARY=libtintsort.so -DHEADER=tintsort.h -DSYMBOLS=symbols -DNM=nm -P exported_symbols.cmake
#
# The shared library exports exactly the functions its public header
# declares: every internal name stays hidden, so nothing a caller links can
# clash with it, and nothing declared is missing. The Debian package's
# symbols file lists the same functions.
file(READ ${HEADER} header)
# A name in parentheses is a function that a macro of the same name stands
# in front of.
string(REGEX MATCHALL "TINTSORT_API[^;(]*[ *(]tintsort_[a-z_]+\\)?\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "tintsort_[a-z_]+\\)?\\($" name "${declaration}")
  string(REGEX REPLACE "[()]" "" name "${name}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
list(LENGTH declared count)
if(count LESS 5)
  message(FATAL_ERROR "found only ${count} declarations in ${HEADER}: has the header changed shape?")
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${table}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exported: ${exported}\ndeclared: ${declared}")
endif()

file(STRINGS ${SYMBOLS} lines REGEX "^ [a-z_]+@Base ")
set(listed)
foreach(line IN LISTS lines)
  string(REGEX MATCH "[a-z_]+" name "${line}")
  list(APPEND listed ${name})
endforeach()
list(SORT listed)
if(NOT listed STREQUAL declared)
  message(FATAL_ERROR "in ${SYMBOLS}: ${listed}\ndeclared: ${declared}")
endif()
message(STATUS "${count} functions exported, as declared and listed")
