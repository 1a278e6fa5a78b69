# Run by cpack after it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS,
# set in cmake/debian.cmake). cpack gives a package with a library under
# /usr/lib postinst and postrm scripts that call ldconfig; the runtime package
# has libc's ldconfig trigger instead, so the scripts are taken out and the
# package is built again from its unpacked tree, its control files and
# checksums unchanged.
find_program(PROPTREE_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^libproptree[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${PROPTREE_DPKG_DEB} --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  # --root-owner-group: the files stay root's, as cpack made them, when the
  # tree was unpacked by another user.
  execute_process(COMMAND ${PROPTREE_DPKG_DEB} --root-owner-group -Zgzip --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "${name}: cpack's ldconfig scripts left out, libc's trigger kept")
endforeach()
