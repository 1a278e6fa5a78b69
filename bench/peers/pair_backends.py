#!/usr/bin/env python3
"""Two backends on the same workload, in pairs of fresh-process samples.

Where run.py gives each cell the median of samples taken at different times,
this takes, for each pair and each comparison, one sample of each backend in
a random order, one right after the other, and gives the median of the
per-pair ratios (first backend over second: below 1, the first is faster).
Pairing cancels most of a shared machine's drift in speed.

    pair_backends.py proptree-map/floor-map-layout:W1 proptree-map/jansson:W1,W2 --pairs 15

Standard library only.
"""
import argparse
import json
import random
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def sample(a, backend, workload):
    cmd = [a.bin, f"--backend={backend}", f"--workload={workload}", f"--heap={a.heap}",
           f"--records={a.records}", f"--churn={a.churn}"]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=a.timeout, check=True)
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
    a = p.parse_args()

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

    lines = [f"{a.pairs} pairs per row, {a.heap} heap, {a.records} records ({a.churn} for W6), ns per record",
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
