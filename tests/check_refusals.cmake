# Compiles SOURCE with COMPILER and FLAGS (separated by |) and, when EXPECT is set,
# passes only if the compiler refuses it with output matching EXPECT; with no
# EXPECT, passes only if it compiles without a diagnostic.
string(REPLACE "|" ";" flags "${FLAGS}")
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(DEFINED EXPECT AND NOT EXPECT STREQUAL "")
  if(rc EQUAL 0)
    message(FATAL_ERROR "compiled, but should have been refused with \"${EXPECT}\"")
  endif()
  if(NOT out MATCHES "${EXPECT}")
    message(FATAL_ERROR "refused, but not with \"${EXPECT}\":\n${out}")
  endif()
else()
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "should compile without a diagnostic:\n${out}")
  endif()
endif()
