#!/usr/bin/env python3
"""Prints every benchmark figure of Google Benchmark JSON files beside its
peer or limit, from CPU time (the median when repetitions were run)."""
import json
import re
import sys

# (figure, peer, how they compare, limit, goal). "speed" is how many times
# as fast as the peer the figure is; "cost" how many times the peer's time.
PEERS = [
    (r"BM_RecordStreamRead", r"BM_PlainSequentialRead/4096", "speed", 0.5, None),
    (r"BM_PoolChurn/(.+)", r"BM_MallocChurn/\1", "cost", 1.5, None),
    (r"BM_PoolChurnMultiThreaded/(.+)", r"BM_MallocChurn/\1", "cost", None, None),
    (r"BM_PoolFillAndDestroy/(.+)", r"BM_MallocFillAndFreeAll/\1", "cost", 1.5, None),
    # Smoothed edges (/1) against cairo antialiased; aliased (/0) beside it.
    (r"BM_DrawBusyPage1080p/(\d+)/1", r"BM_CairoBusyPage1080p/\1", "speed", 2.0, 3.0),
    (r"BM_DrawBusyPage1080p/(\d+)/0", r"BM_CairoBusyPage1080p/\1", "speed", None, None),
    # Sorting is compared with ICU's collator; the conversions with iconv.
    (r"BM_LibrarySortMillionWords(.*)", r"BM_IcuSortMillionWords\1", "speed", None, None),
    (r"BM_Library(.+)", r"BM_Iconv\1", "speed", None, None),
    (r"BM_Docfile(.+)", r"BM_Gsf\1", "speed", None, None),
    (r"BM_BentoWriteRead100MB(.*)", r"BM_CompoundFileWriteRead100MB\1", "cost", 1.5, None),
    (r"BM_BitBltSrcCopy", r"BM_Memcpy", "speed", None, None),
    (r"BM_BitmapObjectStretchedOverPage", r"BM_CairoScalesNearest", "cost", 1.5, None),
    (r"BM_Play(Enh)?Metafile10k", r"BM_SameCallsDirect", "cost", None, None),
    (r"BM_PlayMetafile10kAliased", r"BM_SameCallsDirectAliased", "cost", None, None),
]
PAGE_RATE_GOAL = 60.0  # mixed page, pages a second
# Figures with a goal in milliseconds of CPU time.
TIME_GOALS_MS = [(r"BM_Play(Enh)?Metafile10k(Aliased)?", 16.0)]


def time_goal(name, fig):
    for pat, goal_ms in TIME_GOALS_MS:
        if re.fullmatch(pat, name):
            ok = fig["cpu"] / NANOS["ms"] < goal_ms
            return f"; goal < {goal_ms:.0f} ms " + ("ok" if ok else "MISSED")
    return ""

NANOS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    figures = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("error_occurred"):
                figures[b["run_name"]] = {"error": b.get("error_message", "failed")}
                continue
            agg = b.get("aggregate_name")
            if agg and agg != "median":
                continue
            name = b.get("run_name", b["name"])
            if not agg and name in figures and "median" in figures[name]:
                continue
            # A benchmark whose peer runs as a command counts its children too.
            cpu = b.get("cpu_with_children_ns", b["cpu_time"] * NANOS[b.get("time_unit", "ns")])
            entry = {"cpu": cpu}
            if "pages/s" in b:
                entry["pages/s"] = b["pages/s"]
            # How far a peer's picture is from ours, where it draws one.
            if "differs" in b:
                entry["differs"] = b["differs"]
            if agg:
                entry["median"] = True
            figures[name] = entry
    return figures


def show(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:8.2f} {unit}"
    return f"{ns:8.1f} ns"


def main(paths):
    figures = load(paths)
    peers_used = set()
    lines = []
    failed = False
    for name in sorted(figures):
        fig = figures[name]
        rule = next(((p, k, lim, goal) for pat, p, k, lim, goal in PEERS if re.fullmatch(pat, name)), None)
        if "error" in fig:
            lines.append(f"{name:44} FAILED: {fig['error']}")
            failed = True
            continue
        if not rule:
            continue
        pat = next(pat for pat, *_ in PEERS if re.fullmatch(pat, name))
        peer_name = re.sub(pat, rule[0], name)
        peer = figures.get(peer_name)
        peers_used.add(peer_name)
        text = f"{name:44} {show(fig['cpu'])}"
        if "pages/s" in fig:
            text += f" ({fig['pages/s']:6.1f} pages/s)"
        if not peer or "cpu" not in peer:
            lines.append(text + f"   peer {peer_name} missing")
            failed = True
            continue
        kind, limit, goal = rule[1], rule[2], rule[3]
        ratio = peer["cpu"] / fig["cpu"] if kind == "speed" else fig["cpu"] / peer["cpu"]
        word = "as fast as" if kind == "speed" else "the time of"
        text += f"   {ratio:5.2f} x {word} {peer_name} ({show(peer['cpu']).strip()})"
        if "differs" in peer:
            text += f" [its picture differs from ours in {100 * peer['differs']:.2f}% of pixels]"
        if limit is not None:
            ok = ratio >= limit if kind == "speed" else ratio <= limit
            text += f"   limit {'>=' if kind == 'speed' else '<='} {limit}"
            if goal:
                text += f", goal {goal}"
            text += "  ok" if ok else "  BELOW LIMIT"
        if name == "BM_DrawBusyPage1080p/5/1" and "pages/s" in fig:
            text += f"; goal {PAGE_RATE_GOAL:.0f} pages/s"
        text += time_goal(name, fig)
        lines.append(text)
    for name in sorted(figures):
        fig = figures[name]
        if name in peers_used or "error" in fig:
            continue
        if any(re.fullmatch(pat, name) for pat, *_ in PEERS):
            continue
        text = f"{name:44} {show(fig['cpu'])}"
        if "pages/s" in fig:
            text += f" ({fig['pages/s']:6.1f} pages/s)"
        lines.append(text + "   (no peer)" + time_goal(name, fig))
    print("\n".join(lines))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
