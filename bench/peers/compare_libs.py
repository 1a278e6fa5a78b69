#!/usr/bin/env python3
"""Two builds of the library on the same workloads, in one run.

The same proptree_peers binary runs against each library folder (chosen by
LD_LIBRARY_PATH, so Linux shared builds only). Samples come in pairs: for
each pair and each (backend, workload) cell, one sample of each build, in a
random order, one right after the other, each in a fresh process. Pairing
cancels most of this machine's drift in speed; the table gives, per cell,
both builds' medians and fastest samples and the median of the per-pair
ratios (after over before: below 1 is faster).

    compare_libs.py --before OLD/build/release --after build/release [--pairs 15]

Each sample loads its library from a fresh copy of the file (--copies fresh,
the default). Two copies of one library file, byte for byte the same, each
loaded from its own folder, read apart here by more than the pairs' spread:
fixed-mode W2 1.09 to 1.16 and map-mode W2 0.93 to 0.95 in four runs of
one pair of copies (others differed less), the same copy ahead in most pairs, which a comparison of two builds takes
for the builds' difference. A new copy per sample makes that noise, which
the median of the pairs carries; --copies none loads each folder's own
file, as runs before 2027-01-03's last did.

Build the old library first, for instance in a worktree of the old commit:
    git worktree add ../old <commit> && cmake --preset release -S ../old &&
    cmake --build ../old/build/release --target proptree
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def fresh_copy(libdir, scratch):
    """A folder holding a new file with the bytes of libdir's libproptree.so.0."""
    d = Path(tempfile.mkdtemp(dir=scratch))
    shutil.copyfile(libdir / "libproptree.so.0", d / "libproptree.so.0")
    return d


def sample(binary, libdir, backend, workload, a, scratch=None):
    d = fresh_copy(libdir, scratch) if scratch else libdir
    env = dict(os.environ, LD_LIBRARY_PATH=str(d))
    try:
        return run_one(binary, env, backend, workload, a)
    finally:
        if scratch:
            shutil.rmtree(d)


def run_one(binary, env, backend, workload, a):
    cmd = [str(binary), f"--backend={backend}", f"--workload={workload}", f"--heap={a.heap}",
           f"--records={a.records}", f"--churn={a.churn}"]
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=a.timeout, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])["ns_per_record"]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=str(ROOT / "build/release/bench/peers/proptree_peers"))
    p.add_argument("--before", required=True, help="folder holding the old libproptree.so.0")
    p.add_argument("--after", required=True, help="folder holding the new libproptree.so.0")
    p.add_argument("--backends", default="proptree-fixed,proptree-map")
    p.add_argument("--workloads", default="W1,W3,W5a,W5b,W6")
    p.add_argument("--pairs", type=int, default=15)
    p.add_argument("--records", type=int, default=100000)
    p.add_argument("--churn", type=int, default=1000000)
    p.add_argument("--heap", default="warm", choices=["warm", "cold"])
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("--out", default=None, help="Markdown file to write (default: print)")
    p.add_argument("--samples", default=None, help="file to write every pair into, one JSON line each")
    p.add_argument("--copies", default="fresh", choices=["fresh", "none"],
                   help="load each sample's library from a new copy of the file (default) or from its folder")
    a = p.parse_args()

    libs = {"before": Path(a.before), "after": Path(a.after)}
    for name, d in libs.items():
        if not (d / "libproptree.so.0").exists():
            sys.exit(f"compare_libs.py: no libproptree.so.0 in the {name} folder")
    rng = random.Random(a.seed)
    cells = [(b, w) for b in a.backends.split(",") for w in a.workloads.split(",")]
    times = {(lib, b, w): [] for lib in libs for b, w in cells}
    ratios = {c: [] for c in cells}
    pairs = []
    scratch_dir = tempfile.TemporaryDirectory(prefix="compare_libs-") if a.copies == "fresh" else None
    scratch = scratch_dir.name if scratch_dir else None
    for i in range(a.pairs):
        order = cells[:]
        rng.shuffle(order)
        for b, w in order:
            first, second = rng.sample(list(libs), 2)
            got = {first: sample(a.bin, libs[first], b, w, a, scratch),
                   second: sample(a.bin, libs[second], b, w, a, scratch)}
            for lib, ns in got.items():
                times[(lib, b, w)].append(ns)
            ratios[(b, w)].append(got["after"] / got["before"])
            pairs.append({"pair": i, "backend": b, "workload": w, "first": first, **got})
        print(f"pair {i + 1}/{a.pairs} done", file=sys.stderr)

    if scratch_dir:
        scratch_dir.cleanup()
    copies = "a fresh copy of the library file per sample" if scratch else "each folder's own library file"
    lines = [f"{a.pairs} pairs per cell, {a.heap} heap, {a.records} records ({a.churn} for W6), ns per record, "
             f"{copies}",
             "", "| backend | workload | before, median | after, median | median of pair ratios | "
             "before, fastest | after, fastest | fastest ratio | pairs faster after |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for b, w in cells:
        tb, ta = times[("before", b, w)], times[("after", b, w)]
        faster = sum(r < 1 for r in ratios[(b, w)])
        lines.append(f"| {b} | {w} | {statistics.median(tb):.0f} | {statistics.median(ta):.0f} | "
                     f"{statistics.median(ratios[(b, w)]):.3f} | {min(tb):.0f} | {min(ta):.0f} | "
                     f"{min(ta) / min(tb):.3f} | {faster}/{a.pairs} |")
    text = "\n".join(lines) + "\n"
    if a.out:
        Path(a.out).write_text(text)
    if a.samples:
        Path(a.samples).write_text("".join(json.dumps(x) + "\n" for x in pairs))
    print(text, end="")


if __name__ == "__main__":
    main()
