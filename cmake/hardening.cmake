# SPDX-License-Identifier: MIT
# Hardening as Debian builds its programs: position-independent executables,
# full RELRO with immediate binding, the strong stack protector and, where the
# compiler optimises, _FORTIFY_SOURCE=2.
#
# On by default for native Linux builds, the ones that are installed and
# packaged. Cross builds link statically for the emulators; fuzz and other
# sanitizer builds carry their own checks, whose interceptors the fortified
# calls would bypass.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$"
   AND NOT TINTSORT_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(TINTSORT_HARDENING_DEFAULT ON)
else()
  set(TINTSORT_HARDENING_DEFAULT OFF)
endif()
option(TINTSORT_HARDENING "Build hardened programs (PIE, RELRO, stack protector, fortify)"
  ${TINTSORT_HARDENING_DEFAULT})
if(NOT TINTSORT_HARDENING)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)

# _FORTIFY_SOURCE needs optimisation: glibc warns without it, and with
# -Werror that stops the build. Which configurations optimise is read from
# their flags rather than their names, because a build may set
# CMAKE_CXX_FLAGS_RELEASE=-O0; the last -O flag is the one that counts.
function(tintsort_fortify)
  if(CMAKE_CONFIGURATION_TYPES)
    set(configs ${CMAKE_CONFIGURATION_TYPES})
  else()
    set(configs ${CMAKE_BUILD_TYPE})
  endif()
  set(optimised_configs)
  foreach(config IN LISTS configs)
    string(TOUPPER "${config}" upper)
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    list(POP_BACK levels level)
    if(level AND NOT level MATCHES "-O0$")
      list(APPEND optimised_configs ${config})
    endif()
  endforeach()
  if(optimised_configs)
    list(JOIN optimised_configs "," optimised_configs)
    add_compile_definitions($<$<CONFIG:${optimised_configs}>:_FORTIFY_SOURCE=2>)
  endif()
endfunction()
tintsort_fortify()
