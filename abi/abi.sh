#!/usr/bin/env bash
# The ABI guard. abi/libproptree.so.0.abi is the interface of 0.1.0 as abidw
# reads it from the shared library: the exported functions and every type
# that crosses them, as the public headers declare them.
#
#   abi/abi.sh check  [build-dir]   compare a build's library with it (CI)
#   abi/abi.sh update [build-dir]   rewrite it from a build's library
#
# build-dir defaults to build/release (cmake --preset release && cmake --build
# --preset release); that preset builds with -g, since abidw reads the types
# from the library's DWARF. Run update only for a deliberate change of the
# interface, and commit the new file with that change.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-check}
build=${2:-build/release}
baseline=abi/libproptree.so.0.abi
library=$build/libproptree.so.0
[ -e "$library" ] || { echo "no $library: build the release preset first" >&2; exit 2; }

# Both sides are read the same way, with what the public headers do not
# declare (the C++ runtime, the library's own classes) left out, and without
# locations or build paths, so the file changes only when the interface does.
# abidiff is given two such files: with the headers' filter applied only on
# its side, it takes a changed member type for a private one and hides it.
dump() {
  abidw --headers-dir include --exported-interfaces-only --drop-private-types \
    --no-corpus-path --no-comp-dir-path --no-show-locs --short-locs --out-file "$2" "$1"
}

case $action in
  update)
    dump "$library" "$baseline"
    echo "wrote $baseline from $library"
    ;;
  check)
    current=$build/libproptree.so.0.abi
    dump "$library" "$current"
    # Any difference fails, an added function too: the exports are fixed.
    rc=0
    abidiff "$baseline" "$current" || rc=$?
    if [ "$rc" -ne 0 ]; then
      echo "The ABI of $library differs from $baseline (abidiff status $rc, report above)." >&2
      echo "If the change is deliberate, run abi/abi.sh update and commit the file with it." >&2
      exit 1
    fi
    echo "ABI unchanged: $library matches $baseline"
    ;;
  *)
    echo "usage: abi/abi.sh check|update [build-dir]" >&2
    exit 2
    ;;
esac
