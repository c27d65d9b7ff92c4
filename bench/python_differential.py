#!/usr/bin/env python3
"""vespera against croniter on what both accept: random five-field
expressions, listed from random starts in UTC, America/New_York and
Europe/Berlin (near their zone changes, half of the time).

    build-python/venv/bin/python bench/python_differential.py [COUNT] [SEED]

Every disagreement is judged by a third party, the plain-Python reference
over zoneinfo of python/tests/reference.py, fed with value sets this script expands
from the text on its own; then sorted by who the reference sides with and
by where the lists part. Needs python3-croniter (scripts/deps.sh bench).
"""

import random
import sys
from collections import Counter, defaultdict
from datetime import datetime, timezone
from pathlib import Path
from zoneinfo import ZoneInfo

from croniter import croniter

import vespera

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python" / "tests"))
from reference import Spec, moments, transitions  # noqa: E402

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 1500
SEED = int(sys.argv[2]) if len(sys.argv) > 2 else 1
LISTED = 20
ZONES = [timezone.utc, ZoneInfo("America/New_York"), ZoneInfo("Europe/Berlin")]
MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"]
WEEKDAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"]
FIELDS = [(0, 59, None), (0, 23, None), (1, 31, None), (1, 12, MONTHS), (0, 7, WEEKDAYS)]


def entry(rng, lo, hi, names):
    a, b = sorted(rng.sample(range(lo, hi + 1), 2))
    name = (lambda v: names[(v - lo) % len(names)]) if names and rng.random() < 0.3 else str
    return rng.choice([
        "*", name(a), f"{name(a)}-{name(b)}", f"*/{rng.randint(2, 12)}",
        f"{a}-{b}/{rng.randint(2, 6)}", f"{a}/{rng.randint(2, 12)}",
    ])


def random_text(rng):
    fields = []
    for i, (lo, hi, names) in enumerate(FIELDS):
        if i >= 2 and rng.random() < 0.6:
            fields.append("*")
        else:
            fields.append(",".join(entry(rng, lo, hi, names) for _ in range(rng.randint(1, 2))))
    return " ".join(fields)


def expand(field, lo, hi, names, weekdays_to_seven=False):
    """The values of a field from its text alone; None when it restricts nothing."""
    if field == "*":
        return None
    values = set()

    def number(text):
        return names.index(text) + lo if names and text in names else int(text)

    top = hi if names is not WEEKDAYS else 7 if weekdays_to_seven else 6
    for part in field.split(","):
        base, _, step = part.partition("/")
        if base == "*":
            a, b = lo, top
        elif "-" in base:
            a, b = (number(x) for x in base.split("-"))
            if names is WEEKDAYS and not weekdays_to_seven:
                b = b % 7  # 7 is another name of Sunday
        else:
            a = number(base)
            b = top if step else a
        values.update(range(a, b + 1, int(step) if step else 1))
    return frozenset(values)


def spec_of(text, to_seven=False, wildcard_restricts=False):
    """The value sets of a text, read as vespera reads it; or with weekday
    ranges and steps running to 7 (Sunday again), or with a '*' among a day
    field's entries restricting the days to all of them."""
    m, h, dom, mon, dow = text.split()
    if not wildcard_restricts and "*" in [e for e in dom.split(",")]:
        dom = "*"
    if not wildcard_restricts and "*" in [e for e in dow.split(",")]:
        dow = "*"
    m, h, dom, mon, dow = (expand(f, lo, hi, n, to_seven)
                           for f, (lo, hi, n) in zip((m, h, dom, mon, dow), FIELDS))
    if dow is not None:
        dow = frozenset(d % 7 for d in dow)
    return Spec(m if m is not None else frozenset(range(60)),
                h if h is not None else frozenset(range(24)), days=dom,
                months=mon if mon is not None else frozenset(range(1, 13)), weekdays=dow)


def starts(rng):
    changes = [t for z in ZONES[1:] for y in (2021, 2024) for t in transitions(z, y)]
    while True:
        zone = rng.choice(ZONES)
        if rng.random() < 0.5:
            t = rng.choice(changes) - rng.randrange(2 * 86400)
        else:
            t = 1609459200 + rng.randrange(4 * 365 * 86400)
        yield zone, datetime.fromtimestamp(t, zone)


def main():
    rng = random.Random(SEED)
    found = defaultdict(list)
    compared = rejected = 0
    start_of = starts(rng)
    while compared < COUNT:
        text = random_text(rng)
        zone, start = next(start_of)
        try:
            ours = [int(d.timestamp()) for d in vespera.parse(text).next_n(start, LISTED)]
        except vespera.ParseError as e:
            ours, message = None, e.message
        try:
            it = croniter(text, start)
            theirs = [int(it.get_next(datetime).timestamp()) for _ in range(LISTED)]
        except Exception:  # croniter rejects it, or gives up searching
            theirs = None
        if ours is None or theirs is None:
            rejected += 1
            if (ours is None) != (theirs is None):
                why = "accepted by vespera only" if ours else (
                    f"accepted by croniter only; vespera: {message.split(' ')[0]} {message.split(' ')[1]} ...")
                found[why].append((text, str(zone), start.isoformat(), None))
            continue
        compared += 1
        if ours == theirs:
            continue
        end = max(ours[-1] if ours else 0, theirs[-1]) + 1
        begin = int(start.timestamp()) + 1
        by_vespera = moments(spec_of(text), zone, begin, end)[:LISTED]
        readings = {
            (to_seven, restricts): moments(spec_of(text, to_seven, restricts), zone, begin, end)[:LISTED]
            for to_seven in (False, True) for restricts in (False, True)}
        at = next(i for i, (a, b) in enumerate(zip(ours + [None] * LISTED, theirs)) if a != b)
        parted = [t for t in (ours[at] if at < len(ours) else None, theirs[at]) if t is not None]
        if ours != by_vespera:
            why = "vespera differs from the reference"
        elif theirs in readings.values():
            to_seven, restricts = next(k for k, v in readings.items() if v == theirs)
            why = "notation, each right by its own reading: croniter reads " + " and ".join(
                ["weekday ranges and steps to 7"] * to_seven + ["a '*' among a day field's entries as restricting"] * restricts)
        else:
            # Where either list parts from the other: near a change, or past one.
            crossed = {datetime.fromtimestamp(t, zone).utcoffset() for t in [begin] + parted}
            near = any(len({datetime.fromtimestamp(t + d, zone).utcoffset() for d in (-7200, 7200)}) > 1
                       for t in parted)
            if near:
                why = "croniter is wrong within 2 hours of a zone change"
            elif len(crossed) > 1:
                why = "croniter is wrong after its search crosses a zone change"
            else:
                why = "croniter is wrong by every reading, with no zone change near"
        found[why].append((text, str(zone), start.isoformat(), at))

    print(f"{compared} listings of {LISTED} compared, {rejected} texts rejected by one or both")
    for why, cases in sorted(found.items(), key=lambda kv: -len(kv[1])):
        print(f"\n{len(cases)}: {why}")
        for text, zone, start, at in cases[:5]:
            first = "" if at is None else f", moment {at} first differs"
            print(f"  {text!r} in {zone} from {start}{first}")
    print(f"\nvespera wrong: {len(found.get('vespera differs from the reference', []))}")


if __name__ == "__main__":
    main()
