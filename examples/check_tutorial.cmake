# Runs a tutorial's program and fails unless it exits with 0 and prints
# exactly what its page shows after <!-- MARK: output -->.
#   -DPAGE=<page> -DMARK=<name>
#   -DCOMMAND=<the program, words separated by "|">
#     runs the program built from the page's snippets (examples/CMakeLists.txt);
#   or -DWORK=<scratch folder> -DPREFIX=<installed tree> -DFENCE=<c|cpp>
#      -DSOURCE=<file name the page's CMakeLists.txt builds>
#     writes the page's CMakeLists.txt and program into WORK and runs the
#     page's own commands (<!-- MARK: commands -->) there, with HOME set so that
#     the page's "$HOME/.local" is PREFIX; the output must end with the
#     program's. CC, CXX, CFLAGS, CXXFLAGS and LDFLAGS reach CMake from the
#     environment, as a user's would.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/tutorial.cmake)
proptree_page_marked(expected "${PAGE}" "${MARK}: output")

if(DEFINED COMMAND)
  string(REPLACE "|" ";" command "${COMMAND}")
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(whole TRUE)
else()
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/home")
  file(CREATE_LINK "${PREFIX}" "${WORK}/home/.local" SYMBOLIC)
  proptree_page_blocks(project "${PAGE}" cmake)
  proptree_page_blocks(program "${PAGE}" "${FENCE}")
  proptree_page_marked(commands "${PAGE}" "${MARK}: commands")
  file(WRITE "${WORK}/CMakeLists.txt" "${project}")
  file(WRITE "${WORK}/${SOURCE}" "${program}")
  file(WRITE "${WORK}/commands.sh" "set -e\n${commands}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "HOME=${WORK}/home" bash commands.sh
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(whole FALSE)
endif()
message("${out}${err}")
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "the tutorial's program ended with ${rc}")
endif()
string(REPLACE "\r" "" out "${out}")
if(whole)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "the output differs from the page's; the page shows:\n${expected}")
  endif()
else()
  string(LENGTH "${out}" out_length)
  string(LENGTH "${expected}" expected_length)
  set(tail "")
  if(out_length GREATER_EQUAL expected_length)
    math(EXPR from "${out_length} - ${expected_length}")
    string(SUBSTRING "${out}" ${from} -1 tail)
  endif()
  if(NOT tail STREQUAL expected)
    message(FATAL_ERROR "the commands' output does not end with the page's; the page shows:\n${expected}")
  endif()
endif()
