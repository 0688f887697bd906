# SPDX-License-Identifier: MIT
# The Python package as the Debian package python3-tintsort, CPack component
# "python". It is pure Python over libtintsort1, so one package serves every
# architecture. Installed only when the component is named (cpack, or
# `cmake --install build --component python`): elsewhere pip installs it.
# Include before include(CPack), which records the CPACK_ variables.
set(TINTSORT_PYTHON_SOURCE ${PROJECT_SOURCE_DIR}/python)
set(TINTSORT_PYTHON_PACKAGE python3-tintsort)
# Debian's directory for modules that every Python 3 version shares.
set(TINTSORT_PYTHON_SITE lib/python3/dist-packages)

# The package, its Debian changelog and the project must agree on the version.
file(STRINGS ${TINTSORT_PYTHON_SOURCE}/tintsort/__init__.py _tintsort_python_version REGEX "^__version__ = ")
file(STRINGS ${TINTSORT_PYTHON_SOURCE}/debian/changelog _tintsort_python_changelog LIMIT_COUNT 1)
if(NOT _tintsort_python_version STREQUAL "__version__ = \"${PROJECT_VERSION}\""
   OR NOT _tintsort_python_changelog MATCHES "^${TINTSORT_PYTHON_PACKAGE} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR
    "python/tintsort/__init__.py and python/debian/changelog must both say version ${PROJECT_VERSION}")
endif()

install(DIRECTORY ${TINTSORT_PYTHON_SOURCE}/tintsort/
  DESTINATION ${TINTSORT_PYTHON_SITE}/tintsort
  COMPONENT python EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

# What pip and importlib.metadata read to see the package as installed.
set(_tintsort_python_info ${CMAKE_CURRENT_BINARY_DIR}/python/tintsort-${PROJECT_VERSION}.dist-info)
file(CONFIGURE OUTPUT ${_tintsort_python_info}/METADATA CONTENT "Metadata-Version: 2.1
Name: tintsort
Version: ${PROJECT_VERSION}
Summary: Exact 256-colour quantization of numpy arrays and Pillow images over libtintsort
License: MIT
Requires-Python: >=3.11
Requires-Dist: numpy
Requires-Dist: Pillow
")
install(DIRECTORY ${_tintsort_python_info} DESTINATION ${TINTSORT_PYTHON_SITE} COMPONENT python EXCLUDE_FROM_ALL)

# Debian's documents for every package: the licence and a compressed changelog.
find_program(TINTSORT_GZIP gzip REQUIRED)
set(_tintsort_python_doc ${CMAKE_CURRENT_BINARY_DIR}/python/doc)
file(MAKE_DIRECTORY ${_tintsort_python_doc})
execute_process(COMMAND ${TINTSORT_GZIP} -9nc ${TINTSORT_PYTHON_SOURCE}/debian/changelog
  OUTPUT_FILE ${_tintsort_python_doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TINTSORT_PYTHON_SOURCE}/debian/changelog)
install(FILES ${TINTSORT_PYTHON_SOURCE}/debian/copyright ${_tintsort_python_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TINTSORT_PYTHON_PACKAGE}
  COMPONENT python EXCLUDE_FROM_ALL)

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${TINTSORT_PYTHON_PACKAGE})
set(CPACK_DEBIAN_PYTHON_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "libtintsort1 (>= ${PROJECT_VERSION}), python3:any, python3-numpy, python3-pil")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${TINTSORT_PYTHON_SOURCE}/debian/postinst ${TINTSORT_PYTHON_SOURCE}/debian/prerm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "exact 256-colour quantization for Python (numpy, Pillow)
The tintsort module builds palettes of 256 entries from numpy arrays and
Pillow images with the box split or the network quantizer of libtintsort,
maps pictures to a palette with or without Floyd-Steinberg diffusion, and
returns indexed Pillow images. Results are the same bytes on every machine.")
