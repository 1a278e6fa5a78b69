# Leaves the 72 exports as the only global symbols of a static library, as
# the shared library's version script does for its dynamic symbols: a user's
# program then cannot bind to, or collide with, the library's internals or
# its copies of standard templates, and a link error names the interface.
#
# The members are linked into one relocatable object; its section groups
# are taken out (a group whose signature became local would still be merged
# with a user's group of the same name, leaving the library's calls pointing
# into a discarded section), and every defined symbol but the exports is
# made local. The archive then holds that one object.
#
#   cmake -DARCHIVE=<libproptree.a> -DAR=<ar> -DLD=<ld> -DOBJCOPY=<objcopy>
#         -DEXPORTS=<proptree.def> -DWORK=<scratch folder> -P localize_static.cmake
foreach(var ARCHIVE AR LD OBJCOPY EXPORTS WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "localize_static.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${rc}): ${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/members")

# The names to keep, from the module-definition file the DLL is built with.
file(STRINGS "${EXPORTS}" export_lines REGEX "^[ \t]+Prop[A-Za-z]*_[A-Za-z0-9_]+[ \t]*$")
set(keep "")
foreach(line IN LISTS export_lines)
  string(STRIP "${line}" name)
  string(APPEND keep "${name}\n")
endforeach()
list(LENGTH export_lines n_exports)
if(NOT n_exports EQUAL 72)
  message(FATAL_ERROR "${EXPORTS} names ${n_exports} exports, not 72")
endif()
file(WRITE "${WORK}/exports.txt" "${keep}")

# Members are extracted by name; two of the same name would overwrite each
# other, so their count is compared with what was extracted.
execute_process(COMMAND "${AR}" t "${ARCHIVE}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${AR} t ${ARCHIVE} failed")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" members "${listing}")
list(LENGTH members n_members)
execute_process(COMMAND "${AR}" x "${ARCHIVE}" WORKING_DIRECTORY "${WORK}/members" RESULT_VARIABLE rc)
file(GLOB objects "${WORK}/members/*")
list(LENGTH objects n_objects)
if(NOT rc EQUAL 0 OR NOT n_objects EQUAL n_members)
  message(FATAL_ERROR "${ARCHIVE}: ${n_members} members, ${n_objects} extracted")
endif()
list(SORT objects)

run("${LD}" -r -o "${WORK}/proptree.o" ${objects})
run("${OBJCOPY}" --remove-section=.group "--keep-global-symbols=${WORK}/exports.txt" "${WORK}/proptree.o")

file(REMOVE "${ARCHIVE}")
run("${AR}" rcs "${ARCHIVE}" proptree.o)
file(REMOVE_RECURSE "${WORK}")
