# Sets PROPTREE_WINE_LAUNCHER: what goes in front of the Wine loader on every
# command that starts a Windows program here, or nothing. Included by the
# build (tests, examples) and by the scripts that start Wine themselves.
#
# Without Wine's preloader (the wine64 package installs none), the loader's
# own heap starts at a random place up to 1 GiB above the loader, which sits
# at 0x7d000000.
# Now and then it lands on 0x7ffe0000, the page that every Windows process
# must have at that address (the shared user data): Wine then stops at once
# with exit code 1, and with WINEDEBUG=-all without a word ("failed to map
# the shared user data: c0000018" otherwise), about once in 9 000 starts,
# whatever the program: a test that fails after 0.01 s. Started with the
# address randomization off, the heap follows the loader and stays far below
# that page.
#
# Where setarch is missing or may not turn randomization off (a container
# that refuses the personality call), the loader starts as it is.
set(PROPTREE_WINE_LAUNCHER "")
find_program(PROPTREE_SETARCH setarch)
if(PROPTREE_SETARCH)
  execute_process(COMMAND "${PROPTREE_SETARCH}" --addr-no-randomize true
    RESULT_VARIABLE proptree_setarch_rc OUTPUT_QUIET ERROR_QUIET)
  if(proptree_setarch_rc EQUAL 0)
    set(PROPTREE_WINE_LAUNCHER "${PROPTREE_SETARCH}" --addr-no-randomize)
  endif()
  unset(proptree_setarch_rc)
endif()
