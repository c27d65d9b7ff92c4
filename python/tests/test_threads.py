"""Python threads sharing one Expression or one Timetable get what a serial
run gets. The long calls release the GIL, so the library runs on several
threads at once here."""

import random
import threading
from concurrent.futures import ThreadPoolExecutor
from zoneinfo import ZoneInfo

import vespera

ZONES = [None, "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"]
YEAR_2021 = 1609459200


def test_one_expression_shared_by_a_thread_pool():
    expr = vespera.parse("*/7 1-3,9-17 * * mon-fri")
    rng = random.Random(7)
    jobs = [(rng.randrange(YEAR_2021, YEAR_2021 + 365 * 86400), rng.choice(ZONES)) for _ in range(200)]

    def run(job):
        start, tz = job
        return (expr.next_n(start, 500, tz=tz), expr.next(start, tz=tz), expr.prev(start, tz=tz),
                expr.matches(start, tz=tz))

    serial = [run(job) for job in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        assert list(pool.map(run, jobs)) == serial


def test_one_timetable_shared_by_readers_and_a_writer():
    table = vespera.Timetable()
    rng = random.Random(11)
    for i in range(300):
        table.add(i, f"{rng.randrange(60)} {rng.randrange(24)} * * *", rng.choice(ZONES[1:]))
    table.add(300, "*/5 * * * *")
    windows = [YEAR_2021 + rng.randrange(300) * 86400 for _ in range(60)]

    def read(after):
        return (table.due(after, after + 6 * 3600), table.next_fire(after),
                table.missed(after, after + 30 * 86400))

    serial = [read(w) for w in windows]
    stop = threading.Event()

    def write():
        # Entries that fire only in 2099 change nothing in the windows read.
        n = 0
        while not stop.is_set():
            table.add(1000 + n % 50, "0 0 1 1 * 2099", ZoneInfo("Asia/Tokyo"))
            if n % 50 == 49:
                for k in range(50):
                    table.remove(1000 + k)
            n += 1

    writer = threading.Thread(target=write)
    writer.start()
    try:
        with ThreadPoolExecutor(max_workers=8) as pool:
            got = list(pool.map(read, windows))
    finally:
        stop.set()
        writer.join()
    assert [(d, n) for d, n, _ in got] == [(d, n) for d, n, _ in serial]
    # Missed lists every entry that fired, the 2099 ones among them never.
    assert [m for _, _, m in got] == [m for _, _, m in serial]
