# Prints how many tests of a CTest run were skipped, and why, from the JUnit
# file the run wrote (ctest --output-junit <file>): CTest itself names skipped
# tests but shows no output of a test that did not fail.
#   cmake -DJUNIT=<file> -P skipped.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${JUNIT}")
  message(FATAL_ERROR "no JUnit file at ${JUNIT}")
endif()
file(READ "${JUNIT}" xml)
string(REGEX MATCH "tests=\"([0-9]+)\"" _ "${xml}")
set(total "${CMAKE_MATCH_1}")

# One list item per test case; square brackets would split items, so they
# are swapped out first.
string(REPLACE "[" "(" xml "${xml}")
string(REPLACE "]" ")" xml "${xml}")
string(REPLACE ";" "," xml "${xml}")
string(REPLACE "<testcase " ";<testcase " cases "${xml}")

set(count 0)
set(lines "")
foreach(case IN LISTS cases)
  if(NOT case MATCHES "^<testcase name=\"([^\"]*)\"[^>]* status=\"(skipped|notrun|disabled)\"")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(status "${CMAKE_MATCH_2}")
  math(EXPR count "${count} + 1")
  set(reason "")
  # GoogleTest prints "<file>:<line>: Skipped" and then the message.
  if(case MATCHES "Skipped\r?\n([^\r\n]*)")
    set(reason "${CMAKE_MATCH_1}")
  elseif(case MATCHES "<skipped message=\"([^\"]*)\"")
    set(reason "${CMAKE_MATCH_1}")
  endif()
  string(REPLACE "&lt;" "<" reason "${reason}")
  string(REPLACE "&gt;" ">" reason "${reason}")
  string(REPLACE "&quot;" "\"" reason "${reason}")
  string(REPLACE "&apos;" "'" reason "${reason}")
  string(REPLACE "&amp;" "&" reason "${reason}")
  string(STRIP "${reason}" reason)
  if(reason STREQUAL "")
    set(reason "(${status}, no reason given)")
  endif()
  string(APPEND lines "\n  ${name}: ${reason}")
endforeach()
message("${count} of ${total} tests skipped${lines}")
