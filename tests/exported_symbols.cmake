# SPDX-License-Identifier: MIT
# cmake -DLIBRARY=libtintsort.so -DHEADER=tintsort.h -DNM=nm -P exported_symbols.cmake
#
# The shared library exports exactly the functions its public header
# declares: every internal name stays hidden, so nothing a caller links can
# clash with it, and nothing declared is missing.
file(READ ${HEADER} header)
string(REGEX MATCHALL "TINTSORT_API[^;(]*[ *]tintsort_[a-z_]+\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "tintsort_[a-z_]+\\($" name "${declaration}")
  string(REPLACE "(" "" name "${name}")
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
message(STATUS "${count} functions exported, as declared")
