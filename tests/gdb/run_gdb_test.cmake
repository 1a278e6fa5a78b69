# Runs check_printers.py in GDB twice: on gdb_target stopped at its
# breakpoint, and on the core file that run writes.
#   -DGDB=<gdb or empty> -DTARGET=<gdb_target> -DLIBRARY_DIR=<folder of the library>
#   -DAUTOLOAD=<script name GDB must auto-load beside the library, or empty
#    for a static library, whose printers are then sourced: -DMODULE>
#   -DSCRIPT=<check_printers.py> -DWORK=<scratch folder>
#   -DCORE=ON|OFF (OFF: the live process only)
# Without GDB the test is skipped: it prints "Skipped" and the reason.
if(NOT GDB OR NOT EXISTS "${GDB}")
  message("Skipped\nno gdb on this machine (Debian: apt-get install gdb)")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(core "${WORK}/gdb_target.core")
set(ENV{PROPTREE_GDB_EXPECTED} "${WORK}/expected")
set(modes live)
if(CORE)
  set(ENV{PROPTREE_GDB_CORE} "${core}")
  list(APPEND modes core)
else()
  set(ENV{PROPTREE_GDB_CORE} "")
endif()
set(ENV{PROPTREE_GDB_SCRIPT} "${AUTOLOAD}")
set(ENV{PROPTREE_GDB_MODULE} "${MODULE}")
# Text is shown as UTF-8; LeakSanitizer cannot work under a debugger.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(gdb_args -batch -nx -iex "set debuginfod enabled off" -iex "add-auto-load-safe-path ${LIBRARY_DIR}")
if(NOT AUTOLOAD)
  list(APPEND gdb_args -x "${MODULE}")
endif()
foreach(mode IN LISTS modes)
  set(ENV{PROPTREE_GDB_MODE} ${mode})
  if(mode STREQUAL "live")
    set(program --args "${TARGET}" "${WORK}/expected" 1)
  else()
    set(program "${TARGET}" "${core}")
  endif()
  execute_process(COMMAND "${GDB}" ${gdb_args} -x "${SCRIPT}" ${program}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "GDB on the ${mode} program failed (${rc}):\n${err}")
  endif()
  if(NOT out MATCHES "${mode}: [0-9]+ cases, 0 failures")
    message(FATAL_ERROR "GDB on the ${mode} program did not finish its checks:\n${err}")
  endif()
endforeach()
# The core file is large; nothing else reads it.
file(REMOVE "${core}")
