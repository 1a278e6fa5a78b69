# Builds tests/msvc/msvc_consumer.c for the MSVC ABI against an installed
# Windows tree, links it with lld-link against the tree's proptree.lib, and
# runs it under Wine beside the tree's proptree.dll.
#   -DPREFIX=<installed tree> -DWORK=<scratch folder> -DSOURCE_DIR=<tests/msvc>
#   -DLIBDIR=<...> -DBINDIR=<...> -DINCLUDEDIR=<...>
#   -DCLANG=<clang> -DLLD_LINK=<lld-link> -DDLLTOOL=<dlltool>
#   -DSHORT_IMPORTS=ON|OFF   (proptree.lib made by llvm-dlltool: MSVC's own format)
#   -DWINE=<loader> -DWINEPREFIX=<prefix>
# Without clang, lld-link or a dlltool the test is skipped: it prints
# "Skipped" and the reason, which the test's SKIP_REGULAR_EXPRESSION takes.
foreach(tool CLANG LLD_LINK DLLTOOL)
  if(NOT ${tool} OR NOT EXISTS "${${tool}}")
    message("Skipped\nno ${tool} on this machine (clang, lld-link and llvm-dlltool or dlltool are needed for the MSVC-ABI program)")
    return()
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${what} failed (${rc}):\n  ${shown}\n${out}")
  endif()
endfunction()

set(import_lib "${PREFIX}/${LIBDIR}/proptree.lib")
if(NOT EXISTS "${import_lib}")
  message(FATAL_ERROR "no ${import_lib} in the installed tree")
endif()
if(SHORT_IMPORTS)
  # MSVC's import libraries hold one short import object per export: the
  # header 0x0000, 0xFFFF, version 0, machine 0x8664 (AMD64), little-endian.
  file(READ "${import_lib}" hex HEX)
  string(REGEX MATCHALL "0000ffff00006486" members "${hex}")
  list(LENGTH members count)
  if(NOT count EQUAL 72)
    message(FATAL_ERROR "${import_lib} holds ${count} short import objects, expected one for each of the 72 exports")
  endif()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The program's one system import, from an import library made the same way.
file(WRITE "${WORK}/kernel32.def" "LIBRARY kernel32.dll\nEXPORTS\n    ExitProcess\n")
run("making kernel32.lib" "${DLLTOOL}" -m i386:x86-64 -d "${WORK}/kernel32.def" -l "${WORK}/kernel32.lib")
# No C runtime: freestanding, no stack cookies (their check lives in the
# runtime), an entry point of its own.
run("compiling for the MSVC ABI" "${CLANG}" --target=x86_64-pc-windows-msvc -ffreestanding -fno-stack-protector
  -O2 -std=c99 -Wall -Wextra -pedantic -Werror -I "${PREFIX}/${INCLUDEDIR}"
  -c "${SOURCE_DIR}/msvc_consumer.c" -o "${WORK}/msvc_consumer.obj")
run("linking with lld-link" "${LLD_LINK}" /nologo /entry:proptree_msvc_main /subsystem:console /nodefaultlib
  "/out:${WORK}/msvc_consumer.exe" "${WORK}/msvc_consumer.obj" "${import_lib}" "${WORK}/kernel32.lib")

file(COPY "${PREFIX}/${BINDIR}/proptree.dll" DESTINATION "${WORK}")
set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} "-all")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine_launcher.cmake")
execute_process(COMMAND ${PROPTREE_WINE_LAUNCHER} "${WINE}" "${WORK}/msvc_consumer.exe" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msvc_consumer.exe failed check ${rc} (the number of its CHECK in msvc_consumer.c)\n${out}")
endif()
message(STATUS "the MSVC-ABI program ran against proptree.lib and proptree.dll")
