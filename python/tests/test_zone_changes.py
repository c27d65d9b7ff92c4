"""Aware datetimes at zone changes, against the zoneinfo reference."""

from datetime import datetime, timedelta, timezone
from itertools import islice
from zoneinfo import ZoneInfo

import pytest
from hypothesis import given, settings, strategies as st

import vespera
from reference import Spec, moments, transitions

ZONES = ["America/New_York", "Europe/Berlin", "Europe/London", "Australia/Lord_Howe",
         "America/Havana", "Pacific/Apia", "Asia/Kolkata"]


def spec(minutes, hours, **kw):
    return Spec(frozenset(minutes), frozenset(hours), **kw)


def listed(expr, zone, begin, end):
    """vespera's moments in [begin, end), as aware datetimes in `zone`."""
    start = datetime.fromtimestamp(begin - 1, zone)
    out = []
    for dt in expr.upcoming(start):
        if dt.timestamp() >= end:
            break
        out.append(dt)
    return out


def check_window(s, zone, begin, end):
    expected = moments(s, zone, begin, end)
    got = listed(vespera.parse(s.text()), zone, begin, end)
    assert [int(d.timestamp()) for d in got] == expected
    for d, t in zip(got, expected):
        # The wall time and fold zoneinfo gives the instant, so that it round-trips.
        ref = datetime.fromtimestamp(t, zone)
        assert (d.replace(tzinfo=None), d.fold) == (ref.replace(tzinfo=None), ref.fold)
        assert d.tzinfo is zone
    return got


# Named cases: each a zone, a schedule and a window around a change.
CASES = [
    # New York skips 02:00-03:00 on 2021-03-14: 02:30 runs at 03:30 EDT.
    ("America/New_York", spec([30], [2]), "2021-03-13", "2021-03-16",
     ["2021-03-13T02:30:00-05:00", "2021-03-14T03:30:00-04:00", "2021-03-15T02:30:00-04:00"]),
    # New York repeats 01:00-02:00 on 2021-11-07: each wall time once, at its first pass.
    ("America/New_York", spec([0, 30], [1, 2]), "2021-11-07", "2021-11-08",
     ["2021-11-07T01:00:00-04:00", "2021-11-07T01:30:00-04:00", "2021-11-07T02:00:00-05:00",
      "2021-11-07T02:30:00-05:00"]),
    # Berlin repeats 02:00-03:00 on 2021-10-31: the second pass, fold 1.
    ("Europe/Berlin", spec([30], [2]), "2021-10-30", "2021-11-01",
     ["2021-10-30T02:30:00+02:00", "2021-10-31T02:30:00+01:00"]),
    # London goes from +01:00 to 00:00: the repeated hour is placed at its second pass.
    ("Europe/London", spec([30], [1]), "2021-10-30", "2021-11-01",
     ["2021-10-30T01:30:00+01:00", "2021-10-31T01:30:00+00:00"]),
    # Lord Howe skips half an hour: moved and real wall times interleave.
    ("Australia/Lord_Howe", spec([10, 35], [2]), "2021-10-03", "2021-10-04",
     ["2021-10-03T02:35:00+11:00", "2021-10-03T02:40:00+11:00"]),
    # Havana skipped midnight on 2012-04-01.
    ("America/Havana", spec([0], [0]), "2012-03-31", "2012-04-02",
     ["2012-03-31T00:00:00-05:00", "2012-04-01T01:00:00-04:00"]),
    # Apia skipped 2011-12-30: its noon is gone with it, the 31st's noon fires once.
    ("Pacific/Apia", spec([0], [12]), "2011-12-29", "2012-01-01",
     ["2011-12-29T12:00:00-10:00", "2011-12-31T12:00:00+14:00"]),
]


@pytest.mark.parametrize("name,s,first,last,want", CASES, ids=[c[0] + " " + c[1].text() for c in CASES])
def test_named_changes(name, s, first, last, want):
    zone = ZoneInfo(name)
    begin = int(datetime.fromisoformat(first).replace(tzinfo=zone).timestamp())
    end = int(datetime.fromisoformat(last).replace(tzinfo=zone).timestamp())
    got = check_window(s, zone, begin, end)
    assert [d.isoformat() for d in got] == want


def test_repeated_hour_fold_round_trips():
    berlin = ZoneInfo("Europe/Berlin")
    d = vespera.parse("30 2 * * *").next(datetime(2021, 10, 31, 0, tzinfo=berlin))
    assert (d.hour, d.minute, d.fold) == (2, 30, 1)
    assert d.astimezone(timezone.utc) == datetime(2021, 10, 31, 1, 30, tzinfo=timezone.utc)
    # From inside the first pass, the second pass of the same wall time is next.
    first_pass = datetime(2021, 10, 31, 2, 45, tzinfo=berlin)
    assert vespera.parse("30 2 * * *").next(first_pass) == d


def test_starts_with_fold_are_read_as_zoneinfo_reads_them():
    ny = ZoneInfo("America/New_York")
    every_half_hour = vespera.parse("*/30 * * * *")
    # 01:15 EST, the second pass: 01:30 fired in the first, so 02:00 EST is next.
    second = datetime(2021, 11, 7, 1, 15, tzinfo=ny, fold=1)
    assert every_half_hour.next(second).isoformat() == "2021-11-07T02:00:00-05:00"
    first = second.replace(fold=0)
    assert every_half_hour.next(first).isoformat() == "2021-11-07T01:30:00-04:00"
    # A skipped start, 02:30 in New York with fold 0, is 03:30 EDT to zoneinfo.
    skipped = datetime(2021, 3, 14, 2, 30, tzinfo=ny)
    assert every_half_hour.next(skipped).isoformat() == "2021-03-14T04:00:00-04:00"


def test_prev_matches_and_preceding_agree_with_the_reference():
    ny = ZoneInfo("America/New_York")
    s = spec([0, 30], [1, 2, 3])
    begin = int(datetime(2021, 11, 6, tzinfo=ny).timestamp())
    end = int(datetime(2021, 11, 8, tzinfo=ny).timestamp())
    want = moments(s, ny, begin, end)
    expr = vespera.parse(s.text())
    back = [int(d.timestamp()) for d in islice(expr.preceding(datetime.fromtimestamp(end, ny)), len(want))]
    assert back == want[::-1]
    for t in want:
        assert expr.prev(t + 1, tz=ny) == t
        assert expr.matches(datetime.fromtimestamp(t, ny))
    fired = set(want)
    assert [t for t in range(begin, end, 1800) if expr.matches(t, tz=ny)] == [
        t for t in range(begin, end, 1800) if t in fired]


TRANSITIONS = [(name, t) for name in ZONES for year in (2011, 2012, 2021, 2024)
               for t in transitions(ZoneInfo(name), year)]

values = lambda lo, hi, most: st.frozensets(st.integers(lo, hi), min_size=1, max_size=most)


@settings(max_examples=150, deadline=None)
@given(
    change=st.sampled_from(TRANSITIONS),
    minutes=values(0, 59, 4),
    hours=st.frozensets(st.sampled_from([0, 1, 2, 3, 4, 23]), min_size=1, max_size=3),
    weekdays=st.none() | values(0, 6, 3),
    days=st.none() | values(1, 31, 6),
    before=st.integers(0, 3 * 86400),
)
def test_random_schedules_around_changes(change, minutes, hours, weekdays, days, before):
    name, t = change
    s = Spec(minutes, hours, days=days, weekdays=weekdays)
    begin = t - before
    check_window(s, ZoneInfo(name), begin, begin + 3 * 86400)


def test_timetable_firings_at_zone_changes_agree_with_the_reference():
    zones = {1: ZoneInfo("America/New_York"), 2: ZoneInfo("Europe/Berlin"), 3: ZoneInfo("Australia/Lord_Howe")}
    s = spec([0, 10, 30, 35], [1, 2])
    table = vespera.Timetable()
    for id, zone in zones.items():
        table.add(id, s.text(), zone)
    for begin in (int(datetime(2021, 10, 2, tzinfo=timezone.utc).timestamp()),
                  int(datetime(2021, 10, 30, tzinfo=timezone.utc).timestamp())):
        end = begin + 10 * 86400
        want = sorted((t, id) for id, zone in zones.items() for t in moments(s, zone, begin + 1, end + 1))
        due = table.due(datetime.fromtimestamp(begin, timezone.utc), datetime.fromtimestamp(end, timezone.utc))
        assert [(int(f.moment.timestamp()), f.id) for f in due] == want
        for f in due:
            ref = datetime.fromtimestamp(f.moment.timestamp(), zones[f.id])
            assert (f.moment.replace(tzinfo=None), f.moment.fold) == (ref.replace(tzinfo=None), ref.fold)
        missed = table.missed(begin, end)
        assert [(m.id, m.count) for m in missed] == sorted(
            (id, sum(1 for _, i in want if i == id)) for id in zones)
