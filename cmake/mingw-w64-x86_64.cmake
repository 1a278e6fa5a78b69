# Cross build for 64-bit Windows with MinGW-w64. The posix thread model is
# the one whose C++ runtime has std::thread and friends; the library itself
# starts no threads, but GoogleTest and any C++ caller may want them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PROPTREE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PROPTREE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PROPTREE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PROPTREE_MINGW_PREFIX}-windres)

# Headers and libraries come from the target's sysroot only; programs run on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PROPTREE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-built executables run under Wine. The 64-bit loader is not on PATH
# on Debian, so look in its package's directory first.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PROPTREE_WINE NAMES wine64 wine
    HINTS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
    NO_CMAKE_FIND_ROOT_PATH)
  if(PROPTREE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROPTREE_WINE} CACHE FILEPATH "Runs the cross-built tests")
  endif()
endif()
