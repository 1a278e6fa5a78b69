# run_tutorial_gdb.cmake must refuse a page whose debugger step has drifted:
# each case copies the page into WORK with one change and expects the replay
# to fail, naming that drift.
#   The arguments of run_tutorial_gdb.cmake, and -DWORK=<scratch folder>.
cmake_minimum_required(VERSION 3.20)
if(NOT GDB OR NOT EXISTS "${GDB}")
  message("Skipped\nno gdb on this machine (Debian: apt-get install gdb)")
  return()
endif()
file(READ "${PAGE}" page_text)
string(REPLACE "\r" "" page_text "${page_text}")
get_filename_component(source_name "${SOURCE}" NAME)
string(REPLACE "." "\\." name_pattern "${source_name}")
if(NOT page_text MATCHES "break ${name_pattern}:([0-9]+)")
  message(FATAL_ERROR "${PAGE}: no break ${source_name}:<line>")
endif()
set(line "${CMAKE_MATCH_1}")
math(EXPR above "${line} - 1")
math(EXPR below "${line} + 1")

# The last line of the session block, one character longer.
set(marker "<!-- ${MARK}: session -->\n```text\n")
string(FIND "${page_text}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE}: the block marked ${MARK}: session is missing")
endif()
string(LENGTH "${marker}" marker_length)
math(EXPR at "${at} + ${marker_length}")
string(SUBSTRING "${page_text}" 0 ${at} head)
string(SUBSTRING "${page_text}" ${at} -1 tail)
string(FIND "${tail}" "\n```" end)
string(SUBSTRING "${tail}" 0 ${end} block)
string(SUBSTRING "${tail}" ${end} -1 after)
set(longer_output "${head}${block}!${after}")

# Snippets grew by a line above the break: command and prose still say the old line.
string(REPLACE "${source_name}:${line}" "${source_name}:${above}" moved "${page_text}")
string(REPLACE "(line ${line}," "(line ${above}," moved "${moved}")
# The prose names another line than the command breaks at.
string(REPLACE "(line ${line}," "(line ${below}," prose_off "${page_text}")

set(cases
  "moved|line ${above} of the program is"
  "prose_off|the prose names line ${below}, the gdb command line breaks at ${source_name}:${line}"
  "longer_output|GDB's output differs from the page's session")
set(moved_text "${moved}")
set(prose_off_text "${prose_off}")
set(longer_output_text "${longer_output}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)
foreach(case IN LISTS cases)
  string(REGEX REPLACE "\\|.*" "" name "${case}")
  string(REGEX REPLACE "^[^|]*\\|" "" expected "${case}")
  if("${${name}_text}" STREQUAL "${page_text}")
    message(FATAL_ERROR "case ${name}: the page has nothing the case changes")
  endif()
  file(WRITE "${WORK}/${name}.md" "${${name}_text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DPAGE=${WORK}/${name}.md -DMARK=${MARK} -DSOURCE=${SOURCE}
      -DPROGRAM=${PROGRAM} -DGDB=${GDB} -DLIBRARY_DIR=${LIBRARY_DIR} -DAUTOLOAD=${AUTOLOAD} -DMODULE=${MODULE}
      -P ${CMAKE_CURRENT_LIST_DIR}/run_tutorial_gdb.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages: compare with the words joined by single spaces.
  string(REGEX REPLACE "[ \t\n]+" " " words "${err}")
  string(FIND "${words}" "${expected}" found)
  if(rc EQUAL 0)
    message("case ${name}: the replay passed a drifted page")
    math(EXPR failures "${failures} + 1")
  elseif(found EQUAL -1)
    message("case ${name}: the replay failed, but not with \"${expected}\":\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message("case ${name}: refused as expected")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} drifted pages not refused as expected")
endif()
