#!/usr/bin/env bash
# The ABI guard. abi/libproptree.so.0-<version>.abi is the interface of each
# release of libproptree.so.0 as abidw reads it from the shared library: the
# exported functions and every type that crosses them, as the public headers
# declare them. Every release under one SONAME has the same interface, so a
# build is compared with each release's file in turn.
#
#   abi/abi.sh check  [build-dir]   compare a build's library with every release's file (CI)
#   abi/abi.sh update [build-dir]   write the file of the build's version from its library
#
# build-dir defaults to build/release (cmake --preset release && cmake --build
# --preset release); that preset builds with -g, since abidw reads the types
# from the library's DWARF. Run update when a release is made, and commit the
# new file with it; an interface that has to change takes a new SONAME.
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-check}
build=${2:-build/release}
library=$build/libproptree.so.0
[ -e "$library" ] || { echo "no $library: build the release preset first" >&2; exit 2; }
version=$(sed -n 's/^#define PROPTREE_VERSION_STRING "\(.*\)"$/\1/p' "$build/include/proptree_version.h")
[ -n "$version" ] || { echo "no version in $build/include/proptree_version.h" >&2; exit 2; }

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
    baseline=abi/libproptree.so.0-$version.abi
    dump "$library" "$baseline"
    echo "wrote $baseline from $library"
    ;;
  check)
    current=$build/libproptree.so.0.abi
    dump "$library" "$current"
    shopt -s nullglob
    baselines=(abi/libproptree.so.0-*.abi)
    [ "${#baselines[@]}" -gt 0 ] || { echo "no abi/libproptree.so.0-*.abi to compare with" >&2; exit 2; }
    # Any difference from any release fails, an added function too: the
    # exports are fixed.
    failed=0
    for baseline in "${baselines[@]}"; do
      rc=0
      abidiff "$baseline" "$current" || rc=$?
      if [ "$rc" -ne 0 ]; then
        echo "The ABI of $library ($version) differs from $baseline (abidiff status $rc, report above)." >&2
        failed=1
      else
        echo "ABI unchanged: $library ($version) matches $baseline"
      fi
    done
    if [ "$failed" -ne 0 ]; then
      echo "A release's interface cannot change under libproptree.so.0." >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: abi/abi.sh check|update [build-dir]" >&2
    exit 2
    ;;
esac
