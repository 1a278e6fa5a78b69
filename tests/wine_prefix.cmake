# Creates the Wine prefix the cross-built tests run in, and prints only what
# is news: a fresh prefix makes Wine report the new configuration folder and,
# from its own set-up programs, fixme/err lines that say nothing about this
# build. A failing start shows everything.
#   -DPREFIX=<wine prefix> -DWINE=<loader> -DWINESERVER=<tool>
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
# No Mono or Gecko installers in the new prefix: the tests need neither, and
# without a display their prompts only fail and print.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/wine_launcher.cmake")

execute_process(COMMAND ${PROPTREE_WINE_LAUNCHER} "${WINE}" wineboot --init
  INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  # wineserver -w waits until the registry has been written out.
  execute_process(COMMAND "${WINESERVER}" -w
    INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE more ERROR_VARIABLE more)
  string(APPEND out "${more}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "creating the Wine prefix ${PREFIX} failed (${rc}):\n${out}")
endif()

string(REPLACE "\r" "" out "${out}")
string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")
foreach(line IN LISTS lines)
  if(line STREQUAL ""
     # "created the configuration directory", "configuration ... has been
     # updated", and with a 64-bit-only Wine "failed to open
     # C:\\windows\\syswow64\\rundll32.exe": no 32-bit programs here.
     OR line MATCHES "^wine: "
     OR line MATCHES "^([0-9a-f]+:)?(fixme|err|warn|trace):"
     OR line MATCHES "Could not find Wine (Gecko|Mono)"
     OR line MATCHES "^wineboot")
    continue()
  endif()
  message("${line}")
endforeach()
