# Replays a tutorial's debugger step: GDB in batch mode on the page's program,
# built with debug information, stopped where the page's gdb command line
# breaks, then each "(gdb) " command of the page's session block; what GDB
# prints for them must be exactly the block.
#   -DPAGE=<page> -DMARK=<name>: the blocks after <!-- MARK: commands --> (the
#    shell commands, one of them the gdb command line) and <!-- MARK: session -->
#   -DSOURCE=<the program's source, assembled from the page>
#   -DPROGRAM=<that source built with -g> -DGDB=<gdb or empty>
#   -DLIBRARY_DIR=<folder of the library> -DAUTOLOAD=<script GDB loads beside
#    the library, or empty for a static library: then -DMODULE is sourced>
# Before GDB runs, the page's prose must name the line it breaks at and the
# statement on it, as "(line <n>, `<statement>`)", and that line of SOURCE must
# be that statement: a snippet that grows above it moves the statement away.
# Failures name what drifted; without GDB the test prints "Skipped" and why.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../examples/tutorial.cmake)

file(READ "${PAGE}" page_text)
string(REPLACE "\r" "" page_text "${page_text}")
proptree_page_marked(commands "${PAGE}" "${MARK}: commands")
proptree_page_marked(session "${PAGE}" "${MARK}: session")

# The gdb command line: its -ex commands, in order, and its break location.
string(REGEX MATCH "(^|\n)gdb ([^\n]*)" gdb_line "${commands}")
if(NOT gdb_line)
  message(FATAL_ERROR "${PAGE}: no gdb command line in the block marked ${MARK}: commands")
endif()
set(gdb_words "${CMAKE_MATCH_2}")
string(REGEX MATCHALL "-ex ('[^']*'|[^ ']+)" page_ex "${gdb_words}")
set(ex_commands "")
set(break_file "")
foreach(ex IN LISTS page_ex)
  string(REGEX REPLACE "^-ex '?([^']*)'?$" "\\1" ex "${ex}")
  list(APPEND ex_commands "${ex}")
  if(ex MATCHES "^break ([^:]+):([0-9]+)$")
    if(break_file)
      message(FATAL_ERROR "${PAGE}: the gdb command line breaks more than once")
    endif()
    set(break_file "${CMAKE_MATCH_1}")
    set(break_line "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT break_file)
  message(FATAL_ERROR "${PAGE}: the gdb command line sets no break <file>:<line>")
endif()
get_filename_component(source_name "${SOURCE}" NAME)
if(NOT break_file STREQUAL source_name)
  message(FATAL_ERROR "${PAGE}: the gdb command line breaks in ${break_file}, the page's program is ${source_name}")
endif()

# The prose of the section that holds the commands.
string(FIND "${page_text}" "<!-- ${MARK}: commands -->" at)
string(SUBSTRING "${page_text}" 0 ${at} before)
string(FIND "${before}" "\n## " heading REVERSE)
string(SUBSTRING "${before}" ${heading} -1 prose)
if(NOT prose MATCHES "\\(line ([0-9]+), `([^`]+)`\\)")
  message(FATAL_ERROR "${PAGE}: the debugger step's prose names no \"(line <n>, `<statement>`)\"")
endif()
set(prose_line "${CMAKE_MATCH_1}")
set(statement "${CMAKE_MATCH_2}")
if(NOT prose_line EQUAL break_line)
  message(FATAL_ERROR "${PAGE}: the prose names line ${prose_line}, the gdb command line breaks at ${break_file}:${break_line}")
endif()

# Line <break_line> of the program, found by newlines: a CMake list would
# split the C code at its semicolons.
file(READ "${SOURCE}" rest)
set(line_number 1)
while(line_number LESS break_line)
  string(FIND "${rest}" "\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: line ${break_line} is past the end of the program (${line_number} lines)")
  endif()
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  math(EXPR line_number "${line_number} + 1")
endwhile()
string(FIND "${rest}" "\n" at)
string(SUBSTRING "${rest}" 0 ${at} source_line)
string(STRIP "${source_line}" source_line)
if(NOT source_line STREQUAL statement)
  message(FATAL_ERROR "${PAGE}: line ${break_line} of the program is `${source_line}`, the prose names `${statement}`")
endif()

# The session block: commands after "(gdb) ", each followed by what it prints.
if(NOT session MATCHES "^\\(gdb\\) ")
  message(FATAL_ERROR "${PAGE}: the block marked ${MARK}: session does not start with a \"(gdb) \" command")
endif()
string(REGEX MATCHALL "(^|\n)\\(gdb\\) [^\n]*" session_commands "${session}")

if(NOT GDB OR NOT EXISTS "${GDB}")
  message("Skipped\nno gdb on this machine (Debian: apt-get install gdb)")
  return()
endif()

set(gdb_args -batch -nx -iex "set debuginfod enabled off" -iex "add-auto-load-safe-path ${LIBRARY_DIR}")
if(NOT AUTOLOAD)
  list(APPEND gdb_args -x "${MODULE}")
endif()
foreach(ex IN LISTS ex_commands)
  list(APPEND gdb_args -ex "${ex}")
endforeach()
# Each command is echoed as the page shows it typed, so that from the first
# echo on GDB's output is the session; before it come GDB's own messages.
foreach(command IN LISTS session_commands)
  string(STRIP "${command}" command)
  string(REGEX REPLACE "^\\(gdb\\) " "" command "${command}")
  string(REPLACE "\\" "\\\\" echoed "${command}")
  list(APPEND gdb_args -ex "echo (gdb) ${echoed}\\n" -ex "${command}")
endforeach()
set(ENV{LC_ALL} C.UTF-8)
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${GDB}" ${gdb_args} "${PROGRAM}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "GDB failed (${rc}):\n${err}")
endif()
string(REPLACE "\r" "" out "${out}")

# Stopped on that line, not moved on to the next with code.
string(REPLACE "." "\\." file_pattern "${break_file}")
if(NOT out MATCHES "\nBreakpoint 1, [^\n]*[/ ]${file_pattern}:${break_line}\n${break_line}\t")
  message(FATAL_ERROR "${PAGE}: GDB did not stop at ${break_file}:${break_line}:\n${err}")
endif()

list(GET session_commands 0 first)
string(STRIP "${first}" first)
string(FIND "${out}" "\n${first}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE}: GDB did not run the session's commands:\n${err}")
endif()
math(EXPR at "${at} + 1")
string(SUBSTRING "${out}" ${at} -1 shown)
if(NOT shown STREQUAL session)
  message(FATAL_ERROR "${PAGE}: GDB's output differs from the page's session; GDB printed:\n${shown}\nthe page shows:\n${session}")
endif()
