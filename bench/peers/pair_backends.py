#!/usr/bin/env python3
"""Two backends on the same workload, in pairs of fresh-process samples.

Where run.py gives each cell the median of samples taken at different times,
this takes, for each pair and each comparison, one sample of each backend in
a random order, one right after the other, and gives the median of the
per-pair ratios (first backend over second: below 1, the first is faster).
Pairing cancels most of a shared machine's drift in speed. Each sample loads
the library from a fresh copy of its file (--copies fresh, the default), as
compare_libs.py does: two byte-identical copies of the library file read up
to 16 % apart there, the same one ahead in most pairs, so a run on one file
can lean every proptree figure one way; --copies none loads the file the
binary finds by itself.

    pair_backends.py proptree-map/floor-map-layout:W1 proptree-map/jansson:W1,W2 --pairs 15

Standard library only.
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


def sample(a, backend, workload):
    cmd = [a.bin, f"--backend={backend}", f"--workload={workload}", f"--heap={a.heap}",
           f"--records={a.records}", f"--churn={a.churn}"]
    env, copy = None, None
    if a.scratch:
        copy = Path(tempfile.mkdtemp(dir=a.scratch))
        shutil.copyfile(Path(a.lib) / "libproptree.so.0", copy / "libproptree.so.0")
        env = dict(os.environ, LD_LIBRARY_PATH=str(copy))
    try:
        out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=a.timeout, check=True)
    finally:
        if copy:
            shutil.rmtree(copy)
    return json.loads(out.stdout.strip().splitlines()[-1])["ns_per_record"]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("comparisons", nargs="+", help="A/B:W1[,W2...]: backend A against backend B")
    p.add_argument("--bin", default=str(ROOT / "build/release/bench/peers/proptree_peers"))
    p.add_argument("--pairs", type=int, default=15)
    p.add_argument("--records", type=int, default=100000)
    p.add_argument("--churn", type=int, default=1000000)
    p.add_argument("--heap", default="warm", choices=["warm", "cold"])
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("--out", default=None, help="Markdown file to write (default: print)")
    p.add_argument("--lib", default=None, help="folder holding the libproptree.so.0 to copy "
                   "(default: the build folder of --bin)")
    p.add_argument("--copies", default="fresh", choices=["fresh", "none"],
                   help="load each sample's library from a new copy of the file (default) or as the binary finds it")
    a = p.parse_args()
    if a.lib is None:
        a.lib = str(Path(a.bin).resolve().parents[2])
    scratch_dir = None
    a.scratch = None
    if a.copies == "fresh":
        if not (Path(a.lib) / "libproptree.so.0").exists():
            sys.exit(f"pair_backends.py: no libproptree.so.0 in {a.lib} (give --lib, or --copies none)")
        scratch_dir = tempfile.TemporaryDirectory(prefix="pair_backends-")
        a.scratch = scratch_dir.name

    cells = []
    for c in a.comparisons:
        backends, _, workloads = c.partition(":")
        first, _, second = backends.partition("/")
        if not (first and second and workloads):
            sys.exit(f"pair_backends.py: '{c}' is not A/B:W1[,W2...]")
        cells += [(first, second, w) for w in workloads.split(",")]
    rng = random.Random(a.seed)
    times = {c: ([], []) for c in cells}
    ratios = {c: [] for c in cells}
    for i in range(a.pairs):
        order = cells[:]
        rng.shuffle(order)
        for c in order:
            first, second, w = c
            if rng.random() < 0.5:
                x = sample(a, first, w)
                y = sample(a, second, w)
            else:
                y = sample(a, second, w)
                x = sample(a, first, w)
            times[c][0].append(x)
            times[c][1].append(y)
            ratios[c].append(x / y)
        print(f"pair {i + 1}/{a.pairs} done", file=sys.stderr)

    if scratch_dir:
        scratch_dir.cleanup()
    copies = "a fresh copy of the library file per sample" if a.scratch else "the library file the binary finds"
    lines = [f"{a.pairs} pairs per row, {a.heap} heap, {a.records} records ({a.churn} for W6), ns per record, "
             f"{copies}",
             "", "| A | B | workload | A, median | B, median | median of pair ratios A/B | "
             "A, fastest | B, fastest | pairs A faster |", "|---|---|---|---:|---:|---:|---:|---:|---:|"]
    for c in cells:
        first, second, w = c
        xs, ys = times[c]
        won = sum(r < 1 for r in ratios[c])
        lines.append(f"| {first} | {second} | {w} | {statistics.median(xs):,.1f} | {statistics.median(ys):,.1f} | "
                     f"{statistics.median(ratios[c]):.3f} | {min(xs):,.1f} | {min(ys):,.1f} | {won}/{a.pairs} |")
    text = "\n".join(lines) + "\n"
    if a.out:
        Path(a.out).write_text(text)
    print(text)


if __name__ == "__main__":
    main()
