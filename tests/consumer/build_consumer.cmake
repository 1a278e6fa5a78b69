# Builds one consumer program against an installed proptree and runs it.
#   -DMETHOD=find_package|pkg-config|flags -DLANG=C|CXX -DPREFIX=<installed tree>
#   -DWORK=<scratch folder> -DSOURCE_DIR=<tests/consumer> -DVERSION=<x.y.z>
#   -DKIND=SHARED|STATIC -DLIBDIR=<lib dir under the prefix> -DINCLUDEDIR=<...>
#   -DCOMPILER=<C or C++ compiler> -DLANG_FLAGS=<flags> -DLINK_FLAGS=<flags>
#   -DWARNINGS=<list> -DRUNTIME_LIBS=<list, static only> -DOBJDUMP=<tool>
#   -DGENERATOR=<CMake generator> -DBUILD_TYPE=<config> -DTOOLCHAIN=<file, cross only>
#   -DWINE=<loader> -DWINEPREFIX=<prefix>   (Windows programs only)
cmake_policy(SET CMP0057 NEW)
foreach(var METHOD LANG PREFIX WORK SOURCE_DIR VERSION KIND LIBDIR INCLUDEDIR COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
set(LANG_FLAGS_STRING "${LANG_FLAGS}")
set(LINK_FLAGS_STRING "${LINK_FLAGS}")
separate_arguments(LANG_FLAGS UNIX_COMMAND "${LANG_FLAGS}")
separate_arguments(LINK_FLAGS UNIX_COMMAND "${LINK_FLAGS}")
set(windows OFF)
if(WINE)
  set(windows ON)
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(windows)
  set(program "${WORK}/consumer.exe")
else()
  set(program "${WORK}/consumer")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "${what} failed (${rc}):\n  ${shown}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

if(LANG STREQUAL "C")
  set(source "${SOURCE_DIR}/consumer.c")
  set(std -std=c99)
else()
  set(source "${SOURCE_DIR}/consumer.cpp")
  set(std -std=c++17)
endif()
set(defines -DPROPTREE_EXPECT_VERSION=${VERSION})
set(expect_static OFF)
if(KIND STREQUAL "STATIC")
  set(expect_static ON)
  list(APPEND defines -DPROPTREE_EXPECT_STATIC)
endif()
# Windows programs link the compiler's runtimes in (-static), so that they run
# with proptree.dll alone beside them. -static also keeps -l from finding
# import libraries, hence -Bdynamic around the library's own flags.
set(windows_before "")
set(windows_after "")
if(windows)
  set(windows_before -static -Wl,-Bdynamic)
  set(windows_after -Wl,-Bstatic -lversion)
endif()

if(METHOD STREQUAL "find_package")
  list(JOIN WARNINGS " " warnings_string)
  set(config_args -G "${GENERATOR}" -S "${SOURCE_DIR}/project" -B "${WORK}"
    -DCONSUMER_LANG=${LANG}
    -DCMAKE_PREFIX_PATH=${PREFIX}
    -DPROPTREE_PREFIX=${PREFIX}
    -DPROPTREE_EXPECT_VERSION=${VERSION}
    -DPROPTREE_EXPECT_STATIC=${expect_static}
    "-DCONSUMER_WARNINGS=${warnings_string}"
    -DCMAKE_${LANG}_COMPILER=${COMPILER}
    "-DCMAKE_${LANG}_FLAGS=${LANG_FLAGS_STRING}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS_STRING}"
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${WORK})
  if(TOOLCHAIN)
    # The toolchain file confines package searches to the target's sysroot:
    # a cross-building user names the package folder instead.
    list(APPEND config_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dproptree_DIR=${PREFIX}/${LIBDIR}/cmake/proptree)
  endif()
  run("configuring the find_package consumer" "${CMAKE_COMMAND}" ${config_args})
  run("building the find_package consumer" "${CMAKE_COMMAND}" --build "${WORK}")
else()
  if(METHOD STREQUAL "pkg-config")
    find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
    # Only the tree under test: no .pc file of the build machine.
    set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
    unset(ENV{PKG_CONFIG_PATH})
    set(static_opt "")
    if(KIND STREQUAL "STATIC")
      set(static_opt --static)
    endif()
    run("pkg-config --modversion" "${PKG_CONFIG}" --modversion proptree)
    string(STRIP "${last_output}" modversion)
    if(NOT modversion STREQUAL VERSION)
      message(FATAL_ERROR "pkg-config reports version '${modversion}', expected ${VERSION}")
    endif()
    run("pkg-config --cflags" "${PKG_CONFIG}" --cflags proptree)
    separate_arguments(cflags UNIX_COMMAND "${last_output}")
    run("pkg-config --libs" "${PKG_CONFIG}" --libs ${static_opt} proptree)
    separate_arguments(libs UNIX_COMMAND "${last_output}")
    # The user passes no definition of their own: PROPTREE_STATIC must come
    # from the .pc file.
  else()
    set(cflags "-I${PREFIX}/${INCLUDEDIR}")
    set(libs "-L${PREFIX}/${LIBDIR}" -lproptree)
    if(KIND STREQUAL "STATIC")
      list(APPEND cflags -DPROPTREE_STATIC)
      foreach(lib IN LISTS RUNTIME_LIBS)
        list(APPEND libs -l${lib})
      endforeach()
    endif()
  endif()
  run("compiling the ${METHOD} consumer" "${COMPILER}" ${std} ${LANG_FLAGS} ${WARNINGS} ${defines} ${cflags}
    "${source}" -o "${program}" ${LINK_FLAGS} ${windows_before} ${libs} ${windows_after})
endif()
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "no program built at ${program}")
endif()

if(windows)
  if(KIND STREQUAL "SHARED")
    # Deployed as a user deploys it: the DLL from the installed tree beside
    # the program.
    file(COPY "${PREFIX}/bin/proptree.dll" DESTINATION "${WORK}")
  endif()
  set(ENV{WINEPREFIX} "${WINEPREFIX}")
  set(ENV{WINEDEBUG} "-all")
  include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/wine_launcher.cmake")
  run("running the consumer under Wine" ${PROPTREE_WINE_LAUNCHER} "${WINE}" "${program}")
else()
  if(KIND STREQUAL "SHARED")
    # Linked by the library's versioned name, found in the installed tree.
    if(OBJDUMP)
      run("objdump -p" "${OBJDUMP}" -p "${program}")
      if(NOT last_output MATCHES "NEEDED +libproptree\\.so\\.[0-9]+[\r\n]")
        message(FATAL_ERROR "${program} does not name libproptree.so.<major>:\n${last_output}")
      endif()
    endif()
    if(NOT METHOD STREQUAL "find_package") # CMake gave that one a run path
      set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
    endif()
  endif()
  run("running the consumer" "${program}")
endif()
message(STATUS "${last_output}")
