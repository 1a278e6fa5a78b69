#!/usr/bin/env python3
"""What each guarded step allocates and how often it misses the cache, and a
guard on both.

For each step this records, per record: the bytes asked of the allocator and
the allocation calls (exact: the harness's counting allocator, which every
allocation of the library reaches), and the data-read misses of callgrind's
cache simulation in the first level (D1) and the last (LL), counted inside
the step alone (--toggle-collect on TimedStep). Instruction counts cannot see
an object grown by unused bytes; these can. The steps are proptree_peers'
record workloads W1..W6 in both modes and proptree_guard's list operations
(pushes at both ends, positional reads through the position cache, an item
enumeration, the list sort) and key enumerations. The instruction counts of
W1..W6 are icount.py's to guard; those of the guard's own steps are guarded
here. The cache is fixed (D1 32 KiB 8-way, LL 8 MiB 16-way, 64-byte lines)
rather than taken from the machine, so the figures repeat anywhere with the
same compiler and C library (the kept ones: GCC 12, glibc 2.36).

    bench/memguard.py              # compare with bench/memguard.json, fail on 3 % growth
    bench/memguard.py --update     # write the figures again (a change that costs memory on purpose)
    bench/memguard.py --no-check --lib ../other/build/release   # another build of the library

A commit that makes a step dearer on purpose runs --update and says why.
Standard library only; needs valgrind.
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FIGURES = ROOT / "bench" / "memguard.json"
PEER_STEPS = [(b, w) for b in ["proptree-fixed", "proptree-map"] for w in ["W1", "W2", "W3", "W4", "W5a", "W5b", "W6"]]
GUARD_STEPS = [("guard", s) for s in ["list-push", "list-at", "list-cursor", "list-sort", "keys-fixed", "keys-map"]]
METRICS = ["alloc_bytes", "alloc_calls", "D1mr", "DLmr", "Ir"]
CACHE = ["--D1=32768,8,64", "--LL=1048576,16,64", "--I1=32768,8,64"]
# Growth below this many per record is never a failure: a count of a few
# misses in all may move by one.
SLACK = 0.01


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=str(ROOT / "build/release"), help="the release build holding both programs")
    p.add_argument("--records", type=int, default=2000)
    p.add_argument("--churn", type=int, default=2000)
    p.add_argument("--figures", default=str(FIGURES))
    p.add_argument("--tolerance", type=float, default=0.03, help="growth that fails (default 0.03)")
    p.add_argument("--update", action="store_true")
    p.add_argument("--no-check", action="store_true")
    p.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    p.add_argument("--lib", default=None, help="folder of another build's libproptree.so.0 (LD_LIBRARY_PATH)")
    return p.parse_args()


def measure(a, backend, step, tmp):
    out = Path(tmp) / f"callgrind.{backend}.{step}"
    if backend == "guard":
        prog = [str(Path(a.build) / "bench/guard/proptree_guard"), f"--step={step}", f"--records={a.records}"]
        per = a.records
    else:
        prog = [str(Path(a.build) / "bench/peers/proptree_peers"), f"--backend={backend}", f"--workload={step}",
                "--heap=warm", f"--records={a.records}", f"--churn={a.churn}"]
        per = a.churn if step == "W6" else a.records
    cmd = ["valgrind", "--tool=callgrind", "--quiet", f"--callgrind-out-file={out}", "--cache-sim=yes", *CACHE,
           "--toggle-collect=*TimedStep<*", "--collect-atstart=no", *prog]
    # Symbols bound at start: a first call inside the step would charge it
    # the lookup (see icount.py).
    env = dict(os.environ, LD_BIND_NOW="1")
    if a.lib:
        env["LD_LIBRARY_PATH"] = a.lib
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=1800, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"{backend} {step}: exit {r.returncode}: {r.stderr.strip()[-400:]}")
    line = json.loads(r.stdout.strip().splitlines()[-1])
    if line.get("malloc_counted") is not True:
        raise RuntimeError(f"{backend} {step}: malloc is not counted in this build (an address-sanitizer build?)")
    events, totals = None, None
    for text in out.read_text().splitlines():
        if text.startswith("events:"):
            events = text.split()[1:]
        elif text.startswith("summary:") or (totals is None and text.startswith("totals:")):
            totals = [int(x) for x in text.split()[1:]]
    if not events or not totals or not totals[0]:
        raise RuntimeError(f"{backend} {step}: nothing counted (is TimedStep in the binary?)")
    got = dict(zip(events, totals))
    now = {"alloc_bytes": line["alloc_bytes"] / per, "alloc_calls": line["alloc_calls"] / per,
           "D1mr": got.get("D1mr", 0) / per, "DLmr": got.get("DLmr", 0) / per, "Ir": got["Ir"] / per}
    return now


def guarded(backend, metric):
    # Instructions of the peer workloads are icount.py's.
    return metric != "Ir" or backend == "guard"


def main():
    a = parse_args()
    cells = PEER_STEPS + GUARD_STEPS
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = {c: pool.submit(measure, a, c[0], c[1], tmp) for c in cells}
        now = {c: f.result() for c, f in futures.items()}

    key = f"records={a.records},churn={a.churn}"
    kept = {}
    if Path(a.figures).exists():
        kept = json.loads(Path(a.figures).read_text()).get(key, {})

    print(f"per record of each step: bytes and calls allocated, D1 and LL data-read misses, instructions "
          f"({a.records} records, W6 {a.churn}); kept / now / change")
    print()
    print("| backend | step | " + " | ".join(METRICS) + " |")
    print("|---|---|" + "---:|" * len(METRICS))
    grown = []
    missing = []
    for b, s in cells:
        row = []
        for m in METRICS:
            v = now[(b, s)][m]
            was = kept.get(b, {}).get(s, {}).get(m)
            if was is None:
                row.append(f"{v:,.2f}")
                if guarded(b, m):
                    missing.append(f"{b} {s} {m}")
                continue
            change = v / was - 1 if was else (0.0 if v == 0 else float("inf"))
            row.append(f"{was:,.2f} / {v:,.2f} / {change:+.2%}")
            if guarded(b, m) and v > was * (1 + a.tolerance) and v - was > SLACK:
                grown.append(f"{b} {s} {m}")
        print(f"| {b} | {s} | " + " | ".join(row) + " |")

    if a.update:
        data = json.loads(Path(a.figures).read_text()) if Path(a.figures).exists() else {}
        figures = data.setdefault(key, {})
        for b, s in cells:
            figures.setdefault(b, {})[s] = {m: round(now[(b, s)][m], 4) for m in METRICS}
        Path(a.figures).write_text(json.dumps(data, indent=2, sort_keys=True) + "\n")
        print(f"\nwrote {a.figures}")
        return 0
    if a.no_check:
        return 0
    if missing:
        print(f"\nno kept figure for {', '.join(missing)} (run with --update)")
        return 1
    if grown:
        print(f"\nFAILED: more than {a.tolerance:.0%} more: {', '.join(grown)}.")
        print("A change that costs more on purpose runs bench/memguard.py --update and says why.")
        return 1
    print(f"\nno guarded figure grew by more than {a.tolerance:.0%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
