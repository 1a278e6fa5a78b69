#!/usr/bin/env python3
"""Runs the document workload (build, deep copy, walk, free; ns per node) on
proptree, its floor and the peers, in rounds of fresh-process samples, and
writes a Markdown table.

    bench/docs/run_docs.py                          # every shape, step and backend, 7 rounds
    bench/docs/run_docs.py --docs feed --steps D3 --backends proptree-fixed,proptree-map --pairs 15
    bench/docs/run_docs.py --from-samples DIR/samples.jsonl --out DIR   # the tables again, no run
    bench/docs/run_docs.py --lib before=../old/build/release --backends proptree-map   # two builds, paired

In each round every backend takes one sample of each (shape, step), the
backends of a cell one right after the other in a random order, so that
the ratios within a round are pairs: the table gives each cell's median and,
for the comparisons below it, the median of the per-round ratios.
Pin it to one core (taskset -c N) on a shared machine. Standard library only.
"""
import argparse
import datetime
import json
import os
import platform
import random
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SHAPES = ["geo", "catalogue", "feed", "nest4", "nest64"]
STEPS = ["D1", "D2", "D3", "D4"]
STEP_TEXT = {"D1": "build", "D2": "deep copy", "D3": "walk", "D4": "free"}
ORDER = ["proptree-fixed", "proptree-fixed-enum", "proptree-map", "proptree-cpp", "proptree-cpp-set", "floor", "floor-fixed-layout", "floor-map-layout", "jansson", "json-c", "nlohmann", "rapidjson-crt"]
# Paired comparisons: (A, shape A, B, shape B, step, what it shows).
PAIRS = [
    ("proptree-map", s, "proptree-fixed", s, "D3", "map-mode walk against fixed mode's") for s in SHAPES
] + [
    ("proptree-map", s, "proptree-fixed-enum", s, "D3", "map-mode walk against fixed mode's by enumeration")
    for s in SHAPES
] + [
    ("floor-map-layout", s, "floor-fixed-layout", s, "D3", "the map-mode layout's walk against the fixed-mode layout's")
    for s in SHAPES
] + [
    ("proptree-map", s, "floor-map-layout", s, "D3", "map-mode walk against its layout read inline") for s in SHAPES
] + [
    ("proptree-fixed", s, "floor-fixed-layout", s, "D3", "fixed-mode walk against its layout read inline")
    for s in SHAPES
] + [
    (b, "nest64", b, "nest4", "D1", "building 64 levels deep against 4 deep") for b in
    ["proptree-cpp", "proptree-cpp-set", "proptree-map", "proptree-fixed", "floor"]
]


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=str(ROOT / "build/release/bench/docs/proptree_docs"))
    p.add_argument("--docs", default=",".join(SHAPES))
    p.add_argument("--steps", default=",".join(STEPS))
    p.add_argument("--backends", default="", help="comma-separated subset (default: all in the binary)")
    p.add_argument("--pairs", type=int, default=7, help="rounds (samples per cell)")
    p.add_argument("--nodes", type=int, default=300000, help="nodes per document, roughly")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--timeout", type=float, default=600)
    p.add_argument("--title", default="")
    p.add_argument("--out", default=None, help="folder (default build/release/bench/docs-results)")
    p.add_argument("--from-samples", default=None, metavar="FILE")
    p.add_argument("--lib", action="append", default=[], metavar="NAME=DIR",
                   help="also run the proptree backends on the libproptree.so.0 in DIR, as BACKEND@NAME, "
                        "each paired with the build's own")
    a = p.parse_args()
    if a.out is None:
        a.out = str(ROOT / "build/release/bench/docs-results")
    return a


def listed(a):
    out = subprocess.run([a.bin, "--list"], capture_output=True, text=True, check=True).stdout
    return dict(line.split("\t", 1) for line in out.splitlines() if line)


def sample(a, backend, shape, step, rnd):
    name, _, variant = backend.partition("@")
    env = dict(os.environ)
    if variant:
        env["LD_LIBRARY_PATH"] = dict(v.split("=", 1) for v in a.lib)[variant]
    cmd = [a.bin, f"--backend={name}", f"--doc={shape}", f"--step={step}", f"--nodes={a.nodes}"]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=a.timeout, env=env)
    if r.returncode != 0:
        sys.exit(f"run_docs.py: {' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    s = json.loads(r.stdout.strip().splitlines()[-1])
    s["backend"] = backend
    s["round"] = rnd
    return s


def order_key(name):
    base = name.partition("@")[0]
    return (ORDER.index(base) if base in ORDER else len(ORDER), name)


def tables(samples, how, title):
    backends = sorted({s["backend"] for s in samples}, key=order_key)
    cells = {}
    for s in samples:
        cells.setdefault((s["doc"], s["step"], s["backend"]), []).append(s)
    shapes = [d for d in SHAPES if any(k[0] == d for k in cells)]
    steps = [t for t in STEPS if any(k[1] == t for k in cells)]
    rounds = max(s["round"] for s in samples) + 1
    lines = [f"# Document workload, ns per node (median of {rounds} fresh-process samples)", ""]
    if title:
        lines += [title, ""]
    lines += ["| document | nodes | depth | keys | step | " + " | ".join(backends) + " |",
              "|---|---:|---:|---:|---|" + "---:|" * len(backends)]
    for d in shapes:
        any_s = next(s for s in samples if s["doc"] == d)
        for t in steps:
            row = []
            for b in backends:
                got = cells.get((d, t, b))
                row.append(f"{statistics.median(x['ns_per_node'] for x in got):,.1f}" if got else "")
            lines.append(f"| {d} | {any_s['nodes']:,} | {any_s['depth']} | {any_s['keys']} | "
                         f"{t} {STEP_TEXT[t]} | " + " | ".join(row) + " |")
    lines += ["", "Heap in use after the build, bytes per node:", "",
              "| document | " + " | ".join(backends) + " |", "|---|" + "---:|" * len(backends)]
    for d in shapes:
        row = []
        for b in backends:
            got = [s for s in samples if s["doc"] == d and s["backend"] == b and s["step"] == "D1"]
            row.append(f"{statistics.median(x['bytes_per_node'] for x in got):,.0f}" if got else "")
        lines.append(f"| {d} | " + " | ".join(row) + " |")

    by_round = {(s["doc"], s["step"], s["backend"], s["round"]): s["ns_per_node"] for s in samples}
    pair_lines = []
    variants = [b for b in backends if "@" in b]
    pairs = PAIRS + [(b.partition("@")[0], d, b, d, t, "this build against " + b.partition("@")[2])
                     for b in variants for d in shapes for t in steps]
    for a_b, a_d, b_b, b_d, t, what in pairs:
        ratios = [by_round[(a_d, t, a_b, r)] / by_round[(b_d, t, b_b, r)] for r in range(rounds)
                  if (a_d, t, a_b, r) in by_round and (b_d, t, b_b, r) in by_round]
        if ratios:
            pair_lines.append(f"| {a_b} {a_d} / {b_b} {b_d} | {t} | {statistics.median(ratios):.3f} | "
                              f"{min(ratios):.3f} - {max(ratios):.3f} | {len(ratios)} | {what} |")
    if pair_lines:
        lines += ["", "Paired ratios (per round, the two samples one right after the other):", "",
                  "| A / B | step | median | range | rounds | shows |", "|---|---|---:|---:|---:|---|"] + pair_lines
    lines += ["", "How each backend is called:", ""]
    lines += [f"- {b}: {how.get(b, '')}" for b in backends]
    return "\n".join(lines) + "\n"


def main():
    a = parse_args()
    out = Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    if a.from_samples:
        samples = [json.loads(l) for l in Path(a.from_samples).read_text().splitlines() if l.strip()]
        how = {}
    else:
        how = listed(a)
        backends = [b for b in a.backends.split(",") if b] or sorted(how, key=order_key)
        for b in backends:
            if b not in how:
                sys.exit(f"run_docs.py: no backend {b} in {a.bin}")
        for v in a.lib:
            backends += [f"{b}@{v.split('=', 1)[0]}" for b in backends if b.startswith("proptree") and "@" not in b]
        rng = random.Random(a.seed)
        cells = [(d, t) for d in a.docs.split(",") for t in a.steps.split(",")]
        samples = []
        with open(out / "samples.jsonl", "w") as f:
            for rnd in range(a.pairs):
                order = cells[:]
                rng.shuffle(order)
                for d, t in order:
                    bs = backends[:]
                    rng.shuffle(bs)
                    for b in bs:
                        s = sample(a, b, d, t, rnd)
                        samples.append(s)
                        f.write(json.dumps(s) + "\n")
                print(f"round {rnd + 1}/{a.pairs} done", file=sys.stderr)
    title = a.title or (f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
                        f"{platform.machine()}, {a.nodes:,} nodes wanted per document")
    text = tables(samples, how, title)
    (out / "table.md").write_text(text)
    print(text)


if __name__ == "__main__":
    main()
