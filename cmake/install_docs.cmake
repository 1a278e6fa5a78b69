# The documentation an install carries, in CMAKE_INSTALL_DOCDIR: the README,
# the CHANGELOG and the LICENSE (in the Debian packages, their copyright
# files instead), the Markdown pages of docs/ and, when the
# reference is built (docs/CMakeLists.txt sets PROPTREE_HTML_REFERENCE), the
# HTML reference in html/. The README is installed as a reader meets it in
# the installed tree: each of its links names a file that is installed too.
#   - a page of docs/, an example, a cited benchmark run and the top-level
#     files are installed at the same place relative to the README;
#   - a header link points to the installed header;
#   - the reference's main page points to html/index.html when it is built;
#   - a page that only the source tree has (bench/README.md, fuzz/README.md)
#     loses its link and keeps its text.
# tests/check_doc_links.cmake checks the result in every installed tree.
include(${CMAKE_CURRENT_LIST_DIR}/markdown_links.cmake)

file(GLOB proptree_doc_pages RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
if(PROPTREE_DEB_PACKAGES)
  # Each Debian package carries the licence in its copyright file
  # (cmake/debian.cmake), and Debian asks for no second copy; the README's
  # link goes to libproptree-dev's, beside this folder.
  install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${proptree_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md proptree_readme)
proptree_markdown_links(proptree_readme_links "${proptree_readme}")
file(RELATIVE_PATH proptree_doc_to_include ${CMAKE_INSTALL_FULL_DOCDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
set(proptree_doc_files "")
foreach(proptree_link IN LISTS proptree_readme_links)
  proptree_markdown_local(proptree_file "${proptree_link}")
  if(proptree_file STREQUAL "" OR proptree_file IN_LIST proptree_doc_pages
     OR proptree_file MATCHES "^(LICENSE|CHANGELOG\\.md)$")
    if(proptree_file STREQUAL "docs/index.md" AND PROPTREE_HTML_REFERENCE)
      string(REPLACE "](${proptree_link})" "](html/index.html)" proptree_readme "${proptree_readme}")
    elseif(proptree_file STREQUAL "LICENSE" AND PROPTREE_DEB_PACKAGES)
      string(REPLACE "](${proptree_link})" "](../libproptree-dev/copyright)" proptree_readme "${proptree_readme}")
    endif()
    continue()
  endif()
  if(proptree_file MATCHES "^include/(.+)$")
    string(REPLACE "](${proptree_link})" "](${proptree_doc_to_include}/${CMAKE_MATCH_1})"
      proptree_readme "${proptree_readme}")
  elseif(proptree_file MATCHES "^(examples|bench/results)/[^/]+$" AND EXISTS ${PROJECT_SOURCE_DIR}/${proptree_file})
    list(APPEND proptree_doc_files ${proptree_file})
  else()
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" proptree_pattern "${proptree_link}")
    string(REGEX REPLACE "\\[([^]\n]*)\\]\\(${proptree_pattern}\\)" "\\1" proptree_readme "${proptree_readme}")
  endif()
endforeach()
foreach(proptree_file IN LISTS proptree_doc_files)
  get_filename_component(proptree_dir ${proptree_file} DIRECTORY)
  install(FILES ${proptree_file} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${proptree_dir})
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/installed/README.md.new "${proptree_readme}")
configure_file(${PROJECT_BINARY_DIR}/installed/README.md.new ${PROJECT_BINARY_DIR}/installed/README.md COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/installed/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(PROPTREE_HTML_REFERENCE)
  # OPTIONAL: a build of chosen targets only, without the reference, still installs.
  install(DIRECTORY ${PROPTREE_HTML_REFERENCE}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html OPTIONAL)
endif()
