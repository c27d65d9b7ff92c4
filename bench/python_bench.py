#!/usr/bin/env python3
"""The Python package against croniter and against the floor, in one run.

    build-python/venv/bin/python bench/python_bench.py [--quick]

Needs the installed package (scripts/test.sh leaves one in build-python/venv)
and python3-croniter (scripts/deps.sh bench). Each row is the best of a few
repeats, per operation; the ratios are what counts on a shared machine. The
floor of an iteration is a loop that builds the same aware datetimes with
datetime.fromtimestamp(t, tz) and does nothing else.
"""

import gc
import heapq
import random
import sys
import time
from datetime import datetime, timezone
from itertools import islice
from zoneinfo import ZoneInfo

from croniter import croniter

import vespera

QUICK = "--quick" in sys.argv
N = 20_000 if QUICK else 100_000
UTC = timezone.utc
NEW_YORK = ZoneInfo("America/New_York")
START = {UTC: datetime(2021, 6, 1, 10, tzinfo=UTC), NEW_YORK: datetime(2021, 6, 1, 10, tzinfo=NEW_YORK)}


def best(run, repeats=3):
    """The best time of `repeats` runs of run(), in seconds."""
    times = []
    for _ in range(repeats):
        gc.collect()
        t = time.perf_counter()
        run()
        times.append(time.perf_counter() - t)
    return min(times)


rows = []


def row(task, ours, theirs=None, floor=None, unit="µs"):
    scale = 1e6 if unit == "µs" else 1e9
    cells = [task, f"{ours * scale:,.1f} {unit}"]
    cells.append(f"{theirs * scale:,.1f} {unit} ({theirs / ours:,.0f}×)" if theirs else "")
    cells.append(f"{floor * scale:,.1f} {unit} ({ours / floor:.2f}× the floor)" if floor else "")
    rows.append(cells)
    print(" | ".join(cells), flush=True)


def bench_parse():
    text = "*/15 9-17 * * mon-fri"
    k = 20_000
    ours = best(lambda: [vespera.parse(text) for _ in range(k)]) / k
    start = START[UTC]
    kc = 2_000
    theirs = best(lambda: [croniter(text, start) for _ in range(kc)]) / kc
    row(f"parse `{text}`", ours, theirs)


def bench_cold_next(tz):
    text = "*/15 9-17 * * mon-fri"
    rng = random.Random(1)
    starts = [datetime.fromtimestamp(1609459200 + rng.randrange(365 * 86400), tz) for _ in range(2_000)]
    expr = vespera.parse(text)
    ours = best(lambda: [expr.next(s) for s in starts]) / len(starts)
    it = croniter(text, starts[0])

    def theirs_run():
        for s in starts:
            it.set_current(s, force=True)
            it.get_next(datetime)

    theirs = best(theirs_run) / len(starts)
    row(f"a cold `next`, {tz}", ours, theirs)


def bench_iterate(text, tz):
    expr = vespera.parse(text)
    start = START[tz]
    ours = best(lambda: sum(1 for _ in islice(expr.upcoming(start), N))) / N
    stamps = [int(d.timestamp()) for d in islice(expr.upcoming(start), N)]
    floor = best(lambda: [datetime.fromtimestamp(t, tz) for t in stamps]) / N
    epoch = best(lambda: sum(1 for _ in islice(expr.upcoming(int(start.timestamp()), tz=tz), N))) / N
    k = N // 10

    def theirs_run():
        it = croniter(text, start)
        for _ in range(k):
            it.get_next(datetime)

    theirs = best(theirs_run, 1) / k
    row(f"iterate {N:,} of `{text}`, {tz}, a moment", ours, theirs, floor, unit="ns")
    row(f"the same as epoch seconds, a moment", epoch, None, floor, unit="ns")


def bench_due():
    rng = random.Random(3)
    zones = [UTC, NEW_YORK, ZoneInfo("Europe/Berlin"), ZoneInfo("Asia/Kolkata")]
    entries = []
    for i in range(N):
        kind = rng.randrange(3)
        if kind == 0:
            text = f"{rng.randrange(60)} * * * *"
        elif kind == 1:
            text = f"{rng.randrange(60)} {rng.randrange(24)} * * *"
        else:
            text = f"*/{rng.choice([5, 10, 15, 30])} * * * *"
        entries.append((i, text, rng.choice(zones)))
    table = vespera.Timetable()
    for i, text, tz in entries:
        table.add(i, text, tz)
    begin = datetime(2021, 6, 1, 10, 0, 30, tzinfo=UTC)
    windows = [(begin.timestamp() + 60 * w, begin.timestamp() + 60 * (w + 1)) for w in range(10)]
    windows = [(datetime.fromtimestamp(a, UTC), datetime.fromtimestamp(b, UTC)) for a, b in windows]
    table.due(*windows[0])
    fired = sum(len(table.due(a, b)) for a, b in windows[1:])

    def ours_run():
        for a, b in windows[1:]:
            table.due(a, b)

    ours = best(ours_run) / (len(windows) - 1)

    # croniter's way: an iterator per entry and a heap of their next times.
    heap = []
    iters = {}
    for i, text, tz in entries:
        it = croniter(text, windows[0][0].astimezone(tz))
        iters[i] = it
        heap.append((it.get_next(float), i))
    heapq.heapify(heap)

    def theirs_window(up_to):
        out = []
        limit = up_to.timestamp()
        while heap[0][0] <= limit:
            t, i = heapq.heappop(heap)
            out.append((i, t))
            heapq.heappush(heap, (iters[i].get_next(float), i))
        return out

    theirs_window(windows[0][1])
    t = time.perf_counter()
    theirs_fired = sum(len(theirs_window(b)) for _, b in windows[1:])
    theirs = (time.perf_counter() - t) / (len(windows) - 1)
    row(f"`due`, a one-minute window of {N:,} entries ({fired // 9:,} firings)", ours, theirs)
    if theirs_fired != fired:
        print(f"note: croniter's heap gave {theirs_fired} firings, vespera {fired}", flush=True)


MEMORY = """
import gc, sys
from datetime import datetime, timezone
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
texts = [f"{m} {h} {d} * *" for m in range(60) for h in range(24) for d in range(1, 29)][:40_000]
start = datetime(2021, 6, 1, tzinfo=timezone.utc)
if sys.argv[1] == "vespera":
    import vespera
    vespera.parse("* * * * *")
    make = vespera.parse
else:
    from croniter import croniter
    croniter("* * * * *", start)
    make = lambda text: croniter(text, start)
gc.collect()
before = rss()
kept = [make(t) for t in texts]
gc.collect()
print((rss() - before) / len(texts))
"""


def bench_memory():
    """The growth of a fresh process's resident memory for each live object."""
    import subprocess

    def per_object(which):
        run = subprocess.run([sys.executable, "-c", MEMORY, which], capture_output=True, text=True,
                             check=True)
        return float(run.stdout)

    ours, theirs = per_object("vespera"), per_object("croniter")
    rows.append(["memory per live Expression (40,000 distinct)", f"{ours:,.0f} bytes",
                 f"{theirs:,.0f} bytes a croniter ({theirs / ours:.1f}×)", ""])
    print(" | ".join(rows[-1]), flush=True)


if __name__ == "__main__":
    print(f"vespera {vespera.__version__}, Python {sys.version.split()[0]}", flush=True)
    bench_parse()
    bench_cold_next(UTC)
    bench_cold_next(NEW_YORK)
    for text in ("* * * * *", "*/15 9-17 * * mon-fri"):
        for tz in (UTC, NEW_YORK):
            bench_iterate(text, tz)
    bench_due()
    bench_memory()
    print()
    print("| Task | vespera | croniter | The floor |")
    print("|---|---|---|---|")
    for cells in rows:
        print("| " + " | ".join(cells) + " |")
