# Fails when a PE module imports anything but the operating system's own
# DLLs: a compiler runtime DLL (libstdc++, libgcc_s, libwinpthread) would
# have to be shipped beside the library, and callers could pick up another
# build of it.
#   -DLIBRARY=<file.dll> -DOBJDUMP=<tool>
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()

# "\tDLL Name: KERNEL32.dll", once per imported module.
string(REGEX MATCHALL "DLL Name: [^\r\n]+" entries "${out}")
set(imports "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND imports "${name}")
endforeach()
if(NOT imports)
  # Every module built with a C runtime imports at least the kernel; none
  # found means the output was not read right, not that all is well.
  message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()

set(foreign "")
foreach(name IN LISTS imports)
  string(TOLOWER "${name}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${LIBRARY} imports non-system DLLs: ${foreign}\n  all imports: ${imports}")
endif()
message(STATUS "imports: ${imports}")
