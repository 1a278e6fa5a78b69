#!/usr/bin/env python3
"""Runs the record workloads on proptree, its floor and the peers, one fresh
process per sample, and writes a Markdown table and an SVG chart.

    bench/peers/run.py                      # 100,000 records, 5 samples per cell
    bench/peers/run.py --quick              # a smoke test: 10,000 records, 3 samples
    bench/peers/run.py --out DIR --reps 9   # elsewhere, more samples
    bench/peers/run.py --from-samples DIR/samples.jsonl --out DIR   # tables again, no run

The samples of every (backend, workload, heap) are taken in one random order
across all backends, so that a slow spell of the machine spreads over all of
them. Each cell is the median of its samples. Standard library only.
"""

import argparse
import datetime
import json
import math
import os
import platform
import random
import statistics
import subprocess
import sys
import time
from pathlib import Path

WORKLOADS = ["W1", "W2", "W3", "W4", "W5a", "W5b", "W6"]
WORKLOAD_TEXT = {
    "W1": "build",
    "W2": "read 8 keys",
    "W3": "deep copy",
    "W4": "sort by key 0",
    "W5a": "free sorted",
    "W5b": "free copy",
    "W6": "churn (per record)",
}
HEAPS = ["warm", "cold"]
# proptree rows compared with their floors: the allocations alone, the
# allocations with every byte of the objects written (-init), and those with
# the fields where proptree keeps them and each object's kind read (-layout).
FLOOR_OF = [("proptree-fixed", "floor-fixed"), ("proptree-map", "floor-map"),
            ("proptree-fixed", "floor-fixed-init"), ("proptree-map", "floor-map-init"),
            ("proptree-fixed", "floor-fixed-layout"), ("proptree-map", "floor-map-layout")]
# Preferred row order; backends not named here follow in name order.
ORDER = ["proptree-fixed", "proptree-map", "floor-fixed", "floor-map", "floor-fixed-init", "floor-map-init",
         "floor-fixed-layout", "floor-map-layout",
         "jansson", "json-c", "glib", "nlohmann", "rapidjson-crt", "rapidjson-pool"]
COLOURS = ["#1f77b4", "#6baed6", "#7f7f7f", "#c7c7c7", "#d62728", "#ff7f0e", "#2ca02c", "#9467bd",
           "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#525252", "#a1d99b"]

ROOT = Path(__file__).resolve().parent.parent.parent


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=str(ROOT / "build/release/bench/peers/proptree_peers"),
                   help="the proptree_peers program (default: the release preset's)")
    p.add_argument("--out", default=None,
                   help="output folder (default: build/release/bench/peers-results, or peers-quick with --quick)")
    p.add_argument("--quick", action="store_true", help="10,000 records, 100,000 churn records, 3 samples")
    p.add_argument("--reps", type=int, default=None, help="samples per cell (default 5, quick 3)")
    p.add_argument("--records", type=int, default=None, help="records per array (default 100000)")
    p.add_argument("--churn", type=int, default=None, help="records made by W6 (default 1000000)")
    p.add_argument("--backends", default="", help="comma-separated subset of the backends")
    p.add_argument("--workloads", default="", help="comma-separated subset of " + ",".join(WORKLOADS))
    p.add_argument("--heaps", default="warm,cold", help="warm, cold or both (default)")
    p.add_argument("--seed", type=int, default=None, help="seed of the sample order (default: time)")
    p.add_argument("--timeout", type=float, default=600, help="seconds allowed per sample")
    p.add_argument("--title", default="", help="a line printed under the heading (e.g. what build this is)")
    p.add_argument("--from-samples", default=None, metavar="FILE",
                   help="run nothing: write the table and chart again from a samples.jsonl")
    a = p.parse_args()
    if a.reps is None:
        a.reps = 3 if a.quick else 5
    if a.records is None:
        a.records = 10000 if a.quick else 100000
    if a.churn is None:
        a.churn = 100000 if a.quick else 1000000
    if a.out is None:
        a.out = str(ROOT / "build/release/bench" / ("peers-quick" if a.quick else "peers-results"))
    if a.seed is None:
        a.seed = int(time.time())
    return a


def read_text(path):
    try:
        return Path(path).read_text()
    except OSError:
        return ""


def machine():
    cpu = ""
    for line in read_text("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    mem_gib = 0.0
    for line in read_text("/proc/meminfo").splitlines():
        if line.startswith("MemTotal:"):
            mem_gib = int(line.split()[1]) / (1024 * 1024)
    libc = " ".join(platform.libc_ver())
    try:
        load = os.getloadavg()
    except OSError:
        load = (0.0, 0.0, 0.0)
    return {
        "cpu": cpu or platform.processor() or "unknown",
        "cores": os.cpu_count(),
        "ram_gib": round(mem_gib, 1),
        "kernel": platform.release(),
        "libc": libc,
        "load_at_start": [round(x, 2) for x in load],
    }


def git_describe():
    try:
        out = subprocess.run(["git", "-C", str(ROOT), "describe", "--always", "--dirty"], capture_output=True,
                             text=True, timeout=10)
        return out.stdout.strip() if out.returncode == 0 else ""
    except (OSError, subprocess.SubprocessError):
        return ""


def list_backends(binary):
    out = subprocess.run([binary, "--list"], capture_output=True, text=True, timeout=60, check=True)
    backends = {}
    for line in out.stdout.splitlines():
        name, _, how = line.partition("\t")
        if name:
            backends[name] = how
    return backends


def ordered(names):
    known = [n for n in ORDER if n in names]
    return known + sorted(n for n in names if n not in ORDER)


def run_samples(a, backends, workloads, heaps):
    jobs = [(b, w, h, r) for b in backends for w in workloads for h in heaps for r in range(a.reps)]
    random.Random(a.seed).shuffle(jobs)
    samples, failures = [], []
    started = time.monotonic()
    for k, (b, w, h, r) in enumerate(jobs, 1):
        cmd = [a.bin, "--backend=" + b, "--workload=" + w, "--heap=" + h, "--records=%d" % a.records,
               "--churn=%d" % a.churn]
        try:
            out = subprocess.run(cmd, capture_output=True, text=True, timeout=a.timeout)
            line = out.stdout.strip().splitlines()[-1] if out.stdout.strip() else ""
            if out.returncode != 0 or not line.startswith("{"):
                raise RuntimeError("exit %d: %s" % (out.returncode, (out.stderr or out.stdout).strip()[-300:]))
            s = json.loads(line)
            s["rep"] = r
            samples.append(s)
        except (OSError, subprocess.SubprocessError, RuntimeError, ValueError) as e:
            failures.append({"backend": b, "workload": w, "heap": h, "rep": r, "error": str(e)})
            print("  failed: %s %s %s: %s" % (b, w, h, e), file=sys.stderr)
        if k % 25 == 0 or k == len(jobs):
            el = time.monotonic() - started
            print("  %d/%d samples, %.0f s, about %.0f s left" % (k, len(jobs), el, el / k * (len(jobs) - k)),
                  file=sys.stderr)
    return samples, failures


def summarise(samples):
    cells = {}
    for s in samples:
        cells.setdefault((s["backend"], s["workload"], s["heap"]), []).append(s)
    summary = {}
    for key, group in cells.items():
        ns = [g["ns_per_record"] for g in group]
        bpr = [g["bytes_per_record"] for g in group if g["bytes_per_record"] >= 0]
        summary[key] = {
            "n": len(ns),
            "median": statistics.median(ns),
            "min": min(ns),
            "max": max(ns),
            "allocs": statistics.median(g["allocs_per_record"] for g in group),
            "faults": statistics.median(g["faults_per_record"] for g in group),
            "bytes": statistics.median(bpr) if bpr else None,
        }
    return summary


def fmt_ns(x):
    if x is None:
        return "–"
    if x >= 100:
        return "{:,.0f}".format(x)
    if x >= 10:
        return "{:.1f}".format(x)
    return "{:.2f}".format(x)


def md_table(summary, backends, workloads, heap):
    head = "| backend | " + " | ".join("%s %s" % (w, WORKLOAD_TEXT[w]) for w in workloads) + " |"
    rule = "|---|" + "---:|" * len(workloads)
    rows = [head, rule]
    for b in backends:
        cells = [fmt_ns(summary.get((b, w, heap), {}).get("median")) for w in workloads]
        rows.append("| %s | %s |" % (b, " | ".join(cells)))
    for lib, floor in FLOOR_OF:
        if lib not in backends or floor not in backends:
            continue
        cells = []
        for w in workloads:
            x, y = summary.get((lib, w, heap)), summary.get((floor, w, heap))
            cells.append("%.2f" % (x["median"] / y["median"]) if x and y and y["median"] > 0 else "–")
        rows.append("| *%s / %s* | %s |" % (lib, floor, " | ".join(cells)))
    return "\n".join(rows)


def md_allocs(summary, backends, workloads, heap):
    head = "| backend | bytes/record | " + " | ".join("%s allocs" % w for w in workloads) + " |"
    rule = "|---|---:|" + "---:|" * len(workloads)
    rows = [head, rule]
    for b in backends:
        bytes_ = [summary[(b, w, heap)]["bytes"] for w in workloads
                  if (b, w, heap) in summary and summary[(b, w, heap)]["bytes"] is not None]
        cells = []
        for w in workloads:
            c = summary.get((b, w, heap))
            cells.append("–" if c is None else ("%.0f" % c["allocs"] if c["allocs"] >= 1 or c["allocs"] == 0
                                                else "%.2f" % c["allocs"]))
        rows.append("| %s | %s | %s |" % (b, "%.0f" % statistics.median(bytes_) if bytes_ else "–",
                                          " | ".join(cells)))
    return "\n".join(rows)


def md_spread(summary, backends, workloads, heap):
    rows = ["| backend | " + " | ".join(workloads) + " |", "|---|" + "---:|" * len(workloads)]
    for b in backends:
        cells = []
        for w in workloads:
            c = summary.get((b, w, heap))
            cells.append("–" if c is None else "%s–%s" % (fmt_ns(c["min"]), fmt_ns(c["max"])))
        rows.append("| %s | %s |" % (b, " | ".join(cells)))
    return "\n".join(rows)


def svg_chart(summary, backends, workloads, heaps, title):
    """Grouped bars per workload: each backend's median over the fastest
    backend's for that workload and heap, on a log scale."""
    bar, gap, group_gap = 9, 1, 18
    left, top, panel_h, bottom = 70, 60, 260, 70
    group_w = len(backends) * (bar + gap) + group_gap
    width = left + len(workloads) * group_w + 20
    legend_rows = math.ceil(len(backends) / 4)
    height = top + len(heaps) * (panel_h + bottom) + legend_rows * 18 + 20
    ratios = {}
    for h in heaps:
        for w in workloads:
            vals = [summary[(b, w, h)]["median"] for b in backends if (b, w, h) in summary]
            fastest = min((v for v in vals if v > 0), default=None)
            for b in backends:
                c = summary.get((b, w, h))
                if c and fastest:
                    ratios[(b, w, h)] = max(c["median"], 1e-9) / fastest
    top_ratio = max(ratios.values(), default=10)
    decades = max(1, math.ceil(math.log10(max(top_ratio, 1.0001))))
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="11">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="22" font-size="15" font-weight="bold">%s</text>' % (left, esc(title)),
           '<text x="%d" y="40" fill="#444">time per record over the fastest library for each workload '
           '(median of fresh-process samples; log scale; 1 = fastest)</text>' % left]
    for p, h in enumerate(heaps):
        y0 = top + p * (panel_h + bottom)
        base = y0 + panel_h

        def y_of(r):
            return base - panel_h * math.log10(max(r, 1.0)) / decades

        out.append('<text x="%d" y="%d" font-weight="bold">%s heap</text>' % (left, y0 - 4, h))
        for d in range(decades + 1):
            y = y_of(10 ** d)
            out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y, width - 20, y))
            out.append('<text x="%d" y="%.1f" text-anchor="end">%s×</text>' % (left - 6, y + 4,
                                                                                "{:,}".format(10 ** d)))
        for g, w in enumerate(workloads):
            gx = left + g * group_w + group_gap // 2
            for i, b in enumerate(backends):
                r = ratios.get((b, w, h))
                if r is None:
                    continue
                x = gx + i * (bar + gap)
                y = min(y_of(r), base - 2)  # the fastest still shows
                out.append('<rect x="%d" y="%.1f" width="%d" height="%.1f" fill="%s"><title>%s %s %s: %.2f× '
                           '(%s ns/record)</title></rect>' % (x, y, bar, base - y, COLOURS[i % len(COLOURS)],
                                                              b, w, h, r, fmt_ns(summary[(b, w, h)]["median"])))
            out.append('<text x="%d" y="%d" text-anchor="middle">%s</text>' % (gx + len(backends) * (bar + gap) / 2,
                                                                               base + 14, w))
            out.append('<text x="%d" y="%d" text-anchor="middle" fill="#666">%s</text>' % (
                gx + len(backends) * (bar + gap) / 2, base + 27, esc(WORKLOAD_TEXT[w])))
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#333"/>' % (left, base, width - 20, base))
    ly = top + len(heaps) * (panel_h + bottom)
    for i, b in enumerate(backends):
        x = left + (i % 4) * 170
        y = ly + (i // 4) * 18
        out.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>' % (x, y - 10, COLOURS[i % len(COLOURS)]))
        out.append('<text x="%d" y="%d">%s</text>' % (x + 17, y, esc(b)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def collect(a):
    """Runs the samples; returns (meta, samples)."""
    if not os.access(a.bin, os.X_OK):
        sys.exit("run.py: %s not found; build it first:\n"
                 "  cmake --preset release && cmake --build --preset release -j4 --target proptree_peers" % a.bin)
    available = list_backends(a.bin)
    backends = ordered([b for b in (a.backends.split(",") if a.backends else available) if b])
    unknown = [b for b in backends if b not in available]
    if unknown:
        sys.exit("run.py: not in this build: %s (it has: %s)" % (", ".join(unknown), ", ".join(available)))
    workloads = [w for w in (a.workloads.split(",") if a.workloads else WORKLOADS) if w]
    heaps = [h for h in a.heaps.split(",") if h]
    if any(w not in WORKLOADS for w in workloads) or any(h not in HEAPS for h in heaps):
        sys.exit("run.py: workloads are %s, heaps warm and cold" % ", ".join(WORKLOADS))
    info = machine()
    started = datetime.datetime.now(datetime.timezone.utc)
    total = len(backends) * len(workloads) * len(heaps) * a.reps
    print("run.py: %d samples (%d backends x %d workloads x %d heaps x %d), %d records, seed %d" % (
        total, len(backends), len(workloads), len(heaps), a.reps, a.records, a.seed), file=sys.stderr)
    samples, failures = run_samples(a, backends, workloads, heaps)
    try:
        info["load_at_end"] = [round(x, 2) for x in os.getloadavg()]
    except OSError:
        pass
    meta = {
        "date_utc": started.strftime("%Y-%m-%d %H:%M"),
        "machine": info,
        "source": git_describe(),
        "records": a.records,
        "churn_records": a.churn,
        "samples_per_cell": a.reps,
        "seed": a.seed,
        "quick": a.quick,
        "backends": {b: available[b] for b in backends},
        "workloads": workloads,
        "heaps": heaps,
        "title": a.title,
        "failures": failures,
    }
    return meta, samples


def load(path):
    """Reads a samples.jsonl written before; returns (meta, samples)."""
    meta, samples = None, []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            d = json.loads(line)
            if "meta" in d:
                meta = d["meta"]
            else:
                samples.append(d)
    if meta is None:
        sys.exit("run.py: %s has no meta line" % path)
    meta.setdefault("workloads", [w for w in WORKLOADS if any(s["workload"] == w for s in samples)])
    meta.setdefault("heaps", [h for h in HEAPS if any(s["heap"] == h for s in samples)])
    meta.setdefault("title", "")
    return meta, samples


def render(meta, samples, out):
    available = meta["backends"]
    backends = ordered(list(available))
    workloads, heaps = meta["workloads"], meta["heaps"]
    failures = meta.get("failures", [])
    summary = summarise(samples)
    records = meta["records"]
    title = "proptree and peers, %s records%s" % ("{:,}".format(records), " (quick)" if meta["quick"] else "")
    (out / "peers.svg").write_text(svg_chart(summary, backends, workloads, heaps, title))

    m = meta["machine"]
    lines = ["# %s" % title, ""]
    if meta.get("title"):
        lines += [meta["title"], ""]
    lines += [
        "- Date: %s UTC; source: %s" % (meta["date_utc"], meta["source"] or "unknown"),
        "- Machine: %s, %s logical cores, %.0f GiB RAM; Linux %s, %s" % (m["cpu"], m["cores"], m["ram_gib"],
                                                                       m["kernel"], m["libc"]),
        "- Load average at start / end: %s / %s (other work on the machine makes the figures noisy)" % (
            " ".join("%.1f" % x for x in m["load_at_start"]), " ".join("%.1f" % x for x in m.get("load_at_end", []))),
        "- %s records per array (W6: %s records made); each cell is the median of %d samples, each sample a "
        "fresh process; samples taken in one random order across backends (seed %d)" % (
            "{:,}".format(records), "{:,}".format(meta["churn_records"]), meta["samples_per_cell"], meta["seed"]),
        "- warm: freed memory kept by malloc (mallopt M_TRIM_THRESHOLD 1 GiB, M_MMAP_THRESHOLD 32 MiB) and 4 KiB "
        "per record touched once before the run; cold: the fresh process's memory, default malloc settings",
        "- W5a/W5b time the free and then a malloc(4096) + free, which makes glibc merge the freed blocks it "
        "had deferred",
        "",
    ]
    if failures:
        lines += ["**%d samples failed** (see samples.jsonl): %s" % (
            len(failures), "; ".join("%s %s %s" % (f["backend"], f["workload"], f["heap"]) for f in failures[:10])),
            ""]
    for h in heaps:
        lines += ["## Median ns per record, %s heap" % h, "", md_table(summary, backends, workloads, h), ""]
    lines += ["## Bytes and allocation calls per record",
              "",
              "bytes/record: heap in use after building the array (mallinfo2 uordblks + hblkhd, chunk headers "
              "included), divided by the records. allocs: malloc, calloc, realloc and operator new calls inside "
              "the timed step, per record (W6: per record made).",
              ""]
    lines += [md_allocs(summary, backends, workloads, heaps[0]), ""]
    lines += ["## How each library is called", "", "| backend | calls |", "|---|---|"]
    lines += ["| %s | %s |" % (b, available[b].replace("|", "\\|")) for b in backends]
    lines += [""]
    for h in heaps:
        lines += ["## Spread (fastest–slowest sample, ns per record), %s heap" % h, "",
                  md_spread(summary, backends, workloads, h), ""]
    (out / "peers.md").write_text("\n".join(lines))
    return failures


def main():
    a = parse_args()
    out = Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    if a.from_samples:
        meta, samples = load(a.from_samples)
    else:
        meta, samples = collect(a)
        with open(out / "samples.jsonl", "w") as f:
            f.write(json.dumps({"meta": meta}) + "\n")
            for s in samples:
                f.write(json.dumps(s) + "\n")
    failures = render(meta, samples, out)
    print("run.py: wrote peers.md, peers.svg%s in %s" % ("" if a.from_samples else " and samples.jsonl", out),
          file=sys.stderr)
    if failures:
        print("run.py: %d samples failed" % len(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
