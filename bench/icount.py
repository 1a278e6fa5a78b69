#!/usr/bin/env python3
"""Instructions per record of each workload's timed step, and a guard on them.

Each (backend, workload) cell runs proptree_peers once under callgrind, which
counts only inside the timed step (--toggle-collect on TimedStep, so the
count is inclusive: everything the step calls). Counts are exact and repeat
from run to run, where timings on shared machines move by several per cent;
they depend on the compiler and the C library, so the figures kept in the
repository are those of the machine CI runs on (GCC 12, glibc 2.36).

    bench/icount.py                     # compare with bench/icount.json, fail on a step 3 % dearer
    bench/icount.py --update            # write the figures again (a change that is dearer on purpose)
    bench/icount.py --backends floor-map-layout --records 20000 --no-check   # any backend, just the table
    bench/icount.py --no-check --lib ../old/build/release   # another build of the library, same binary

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
WORKLOADS = ["W1", "W2", "W3", "W4", "W4r", "W5a", "W5b", "W6"]
FIGURES = ROOT / "bench" / "icount.json"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=str(ROOT / "build/release/bench/peers/proptree_peers"))
    p.add_argument("--backends", default="proptree-fixed,proptree-map")
    p.add_argument("--workloads", default=",".join(WORKLOADS))
    p.add_argument("--records", type=int, default=2000)
    p.add_argument("--churn", type=int, default=2000)
    p.add_argument("--figures", default=str(FIGURES), help="the kept figures (JSON)")
    p.add_argument("--tolerance", type=float, default=0.03, help="growth that fails (default 0.03)")
    p.add_argument("--update", action="store_true", help="write the figures measured now")
    p.add_argument("--no-check", action="store_true", help="print the table only")
    p.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    p.add_argument("--lib", default=None,
                   help="folder of another build's libproptree.so.0 to count instead (LD_LIBRARY_PATH)")
    return p.parse_args()


def count(a, backend, workload, tmp):
    out = Path(tmp) / f"callgrind.{backend}.{workload}"
    cmd = ["valgrind", "--tool=callgrind", "--quiet", f"--callgrind-out-file={out}",
           "--toggle-collect=*TimedStep<*", "--collect-atstart=no",
           a.bin, f"--backend={backend}", f"--workload={workload}", "--heap=warm",
           f"--records={a.records}", f"--churn={a.churn}"]
    # Symbols bound at start, not at their first call: a first call inside
    # the step would charge it the lookup, whose cost depends on how many
    # libraries the binary links (the peers it was built with).
    env = dict(os.environ, LD_BIND_NOW="1")
    if a.lib:
        env["LD_LIBRARY_PATH"] = a.lib
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=1800, env=env)
    if r.returncode != 0:
        raise RuntimeError(f"{backend} {workload}: exit {r.returncode}: {r.stderr.strip()[-400:]}")
    total = None
    for line in out.read_text().splitlines():
        if line.startswith("summary:") or (total is None and line.startswith("totals:")):
            total = int(line.split()[1])
    if not total:
        raise RuntimeError(f"{backend} {workload}: no instructions counted (is TimedStep in the binary?)")
    per = a.churn if workload == "W6" else a.records
    return total / per


def main():
    a = parse_args()
    backends = a.backends.split(",")
    workloads = a.workloads.split(",")
    cells = [(b, w) for b in backends for w in workloads]
    with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = {c: pool.submit(count, a, c[0], c[1], tmp) for c in cells}
        now = {c: f.result() for c, f in futures.items()}

    key = f"records={a.records},churn={a.churn}"
    kept = {}
    if Path(a.figures).exists():
        kept = json.loads(Path(a.figures).read_text()).get(key, {})

    print(f"instructions per record of each timed step, inclusive ({a.records} records, W6 {a.churn})")
    print()
    print("| backend | workload | kept | now | change |")
    print("|---|---|---:|---:|---:|")
    grown = []
    for b, w in cells:
        was = kept.get(b, {}).get(w)
        change = "" if was is None else f"{now[(b, w)] / was - 1:+.2%}"
        print(f"| {b} | {w} | {'' if was is None else f'{was:,.1f}'} | {now[(b, w)]:,.1f} | {change} |")
        if was is not None and now[(b, w)] > was * (1 + a.tolerance):
            grown.append((b, w))

    if a.update:
        data = json.loads(Path(a.figures).read_text()) if Path(a.figures).exists() else {}
        figures = data.setdefault(key, {})
        for b, w in cells:
            figures.setdefault(b, {})[w] = round(now[(b, w)], 1)
        Path(a.figures).write_text(json.dumps(data, indent=2, sort_keys=True) + "\n")
        print(f"\nwrote {a.figures}")
        return 0
    if a.no_check:
        return 0
    missing = [c for c in cells if kept.get(c[0], {}).get(c[1]) is None]
    if missing:
        print(f"\nno kept figure for {', '.join(' '.join(c) for c in missing)} (run with --update)")
        return 1
    if grown:
        print(f"\nFAILED: more than {a.tolerance:.0%} dearer: {', '.join(' '.join(c) for c in grown)}.")
        print("A change that makes a step dearer on purpose runs bench/icount.py --update and says why.")
        return 1
    print(f"\nno step grew by more than {a.tolerance:.0%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
