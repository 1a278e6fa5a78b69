# Starts or stops the Wine session the cross-built tests run in.
#   -DACTION=start|stop -DPREFIX=<wine prefix> -DWINESERVER=<tool> -DWINE=<loader>
#
# A wine process that finds no server running starts one, along with Wine's
# own service processes, and they inherit its output pipes. CTest waits for
# those pipes to close, so each test would last until the server gives up
# after its idle timeout. Starting a persistent server and the services here,
# with their output sent nowhere, lets every test end when its program ends.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/wine_launcher.cmake")

# Whatever is left in this prefix (test discovery's short-lived server, an
# aborted run) goes first. Failing only means nothing was running.
execute_process(COMMAND "${WINESERVER}" -k ${quiet})

if(ACTION STREQUAL "start")
  execute_process(COMMAND "${WINESERVER}" -p ${quiet} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not start ${WINESERVER} for ${PREFIX}")
  endif()
  execute_process(COMMAND ${PROPTREE_WINE_LAUNCHER} "${WINE}" cmd /c exit ${quiet} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${WINE} does not run programs in ${PREFIX} (exit ${rc})")
  endif()
elseif(NOT ACTION STREQUAL "stop")
  message(FATAL_ERROR "ACTION must be start or stop")
endif()
