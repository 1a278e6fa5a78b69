# The Debian packages (PROPTREE_DEB_PACKAGES, the `deb` preset): libproptree0,
# the shared library and its SONAME link, and libproptree-dev, everything a
# program is built with (headers, the .so link, the static library, the CMake
# and pkg-config files, the documentation), which depends on libproptree0 of
# the same version. Included by CMakeLists.txt before CPack; the install
# rules put each file into one of the components Runtime and Development.
set(PROPTREE_DEB_MAINTAINER "proptree maintainers <maintainers@users.noreply.c-seed-6f0ca07c.example>")

# Every package carries its copyright file, in Debian's machine-readable
# format with the licence's text, and, being a native package, its changelog.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE proptree_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" proptree_copyright_line "${proptree_license}")
set(proptree_copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" proptree_license_text "${proptree_license}")
string(STRIP "${proptree_license_text}" proptree_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" proptree_license_text "${proptree_license_text}")
string(REGEX REPLACE "\n" "\n " proptree_license_text "${proptree_license_text}")
set(proptree_deb_dir ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${proptree_deb_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: proptree
Upstream-Contact: ${PROPTREE_DEB_MAINTAINER}

Files: *
Copyright: ${proptree_copyright_holder}
License: Expat
 ${proptree_license_text}
")

# One entry for the version packaged; the project's own list of changes is
# CHANGELOG.md in the -dev package's documentation. The date is the
# configure time, or SOURCE_DATE_EPOCH for a reproducible package.
string(TIMESTAMP proptree_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${proptree_deb_dir}/changelog
"proptree (${PROJECT_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}. The changes are listed in
    ${CMAKE_INSTALL_FULL_DOCDIR}/CHANGELOG.md (package libproptree-dev).

 -- ${PROPTREE_DEB_MAINTAINER}  ${proptree_deb_date}
")
find_program(PROPTREE_GZIP gzip REQUIRED)
# -n: no name or time stamp in the header, so the file is the same each time.
execute_process(COMMAND ${PROPTREE_GZIP} -9nf ${proptree_deb_dir}/changelog RESULT_VARIABLE proptree_rc)
if(NOT proptree_rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${proptree_deb_dir}/changelog")
endif()

foreach(proptree_component Runtime Development)
  if(proptree_component STREQUAL "Runtime")
    set(proptree_package libproptree${PROJECT_VERSION_MAJOR})
  else()
    set(proptree_package libproptree-dev)
  endif()
  install(FILES ${proptree_deb_dir}/copyright ${proptree_deb_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${proptree_package} COMPONENT ${proptree_component})
endforeach()

# The reference registered with doc-base, for the documentation browsers
# that read its catalogue.
if(PROPTREE_HTML_REFERENCE)
  file(WRITE ${proptree_deb_dir}/proptree-reference
"Document: proptree-reference
Title: proptree reference
Author: The proptree authors
Abstract: The C interface and the C++ layer of proptree, function by function,
 with the concepts page, the examples and how to install and use the library.
Section: Programming/C

Format: HTML
Index: ${CMAKE_INSTALL_FULL_DOCDIR}/html/index.html
Files: ${CMAKE_INSTALL_FULL_DOCDIR}/html/*.html
")
  install(FILES ${proptree_deb_dir}/proptree-reference
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc-base RENAME libproptree-dev.proptree-reference
    COMPONENT Development)
else()
  message(WARNING "Doxygen not found: libproptree-dev will hold no HTML reference")
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PROPTREE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's summary is the first line of its description (no common
# summary is set, so none is put in front).
set(proptree_deb_about
"proptree keeps typed values (numbers, strings, byte buffers, and records,
lists and arrays of them) in trees of reference-counted objects behind a flat
C interface of 72 functions and opaque handles: records keyed by 64-bit
integers in a dense or an ordered store, lists with positional access and
enumeration cursors, growable arrays, deep copies of whole trees, and sorts
with the caller's ordering function. A header-only C++ layer wraps it.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libproptree${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "tree of typed values behind a flat C interface
${proptree_deb_about}

This package holds the shared library.")
# The C and C++ runtimes the library links to, from dpkg-shlibdeps; a shlibs
# file for the programs built against it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The loader's cache is refreshed by libc's ldconfig trigger, as Debian asks
# of a library in the loader's folders. cpack adds postinst and postrm
# scripts that call ldconfig themselves to any package with a library under
# /usr/lib; cmake/deb_finish.cmake takes them out again once the package is
# made, so that the trigger alone remains.
file(WRITE ${proptree_deb_dir}/triggers "activate-noawait ldconfig\n")
# The symbols file: each of the 72 exports (cmake/proptree.def names them, the
# version script exports no other) with the version that brought it, 0.1.0
# for all of them, so that dpkg-shlibdeps asks no later libproptree0 of a
# program than its calls need, whichever release it was built against.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/proptree.def proptree_exports REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*$")
list(TRANSFORM proptree_exports STRIP)
list(SORT proptree_exports)
set(proptree_symbols "libproptree.so.${PROJECT_VERSION_MAJOR} libproptree${PROJECT_VERSION_MAJOR} #MINVER#\n* Build-Depends-Package: libproptree-dev\n")
foreach(proptree_export IN LISTS proptree_exports)
  string(APPEND proptree_symbols " ${proptree_export}@Base 0.1.0\n")
endforeach()
file(WRITE ${proptree_deb_dir}/symbols "${proptree_symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${proptree_deb_dir}/triggers ${proptree_deb_dir}/symbols)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_finish.cmake)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Any later release with this SONAME will do for a program built against this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libproptree-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "tree of typed values behind a flat C interface (development files)
${proptree_deb_about}

This package holds what programs are built with: the C and C++ headers, the
static library, the CMake package (find_package(proptree)), the pkg-config
file, and the documentation with the HTML reference.")
# libproptree-dev depends on libproptree0 of its own version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
