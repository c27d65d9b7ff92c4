"""What the searches take and give: aware datetimes, epoch seconds and tz=."""

from datetime import date, datetime, timedelta, timezone, tzinfo
from itertools import islice
from zoneinfo import ZoneInfo

import pytest

import vespera

UTC = timezone.utc
BERLIN = ZoneInfo("Europe/Berlin")
START = datetime(2021, 6, 1, 10, tzinfo=UTC)  # 1622541600, a Tuesday
EXPR = vespera.parse("*/15 9-17 * * mon-fri")


def test_every_search_from_a_datetime():
    assert EXPR.next(START) == datetime(2021, 6, 1, 10, 15, tzinfo=UTC)
    assert EXPR.prev(START) == datetime(2021, 6, 1, 9, 45, tzinfo=UTC)
    assert EXPR.next_n(START, 3) == [START + timedelta(minutes=m) for m in (15, 30, 45)]
    assert EXPR.next_n(START, 0) == []
    assert list(islice(EXPR.upcoming(START), 3)) == EXPR.next_n(START, 3)
    assert list(islice(EXPR.preceding(START), 2)) == [START - timedelta(minutes=m) for m in (15, 30)]
    assert EXPR.matches(START + timedelta(minutes=15))
    assert not EXPR.matches(START + timedelta(minutes=16))
    # A fraction of a second: next skips its whole second, prev finds it.
    assert EXPR.prev(START + timedelta(microseconds=1)) == START
    assert EXPR.next(START + timedelta(microseconds=1)) == EXPR.next(START)


def test_the_start_zone_is_the_results_zone():
    kolkata = timezone(timedelta(hours=5, minutes=30))
    daily = vespera.parse("0 12 * * *")
    for tz, want in [(UTC, "2021-06-01T12:00:00+00:00"), (kolkata, "2021-06-01T12:00:00+05:30"),
                     (BERLIN, "2021-06-01T12:00:00+02:00"),
                     (ZoneInfo.no_cache("Europe/Berlin"), "2021-06-01T12:00:00+02:00")]:
        found = daily.next(datetime(2021, 6, 1, 1, tzinfo=tz))
        assert found.isoformat() == want and found.tzinfo is tz
    # tz= searches in another zone than the datetime's own, and gives results there.
    found = daily.next(datetime(2021, 6, 1, 1, tzinfo=UTC), tz="Asia/Kolkata")
    assert found.isoformat() == "2021-06-01T12:00:00+05:30"
    assert found.tzinfo is ZoneInfo("Asia/Kolkata")


def test_epoch_seconds_in_and_out():
    t = 1622541600
    assert EXPR.next(t) == t + 900 and EXPR.prev(t) == t - 900
    assert EXPR.next(float(t) + 0.5) == t + 900 and EXPR.prev(t + 0.5) == t
    assert EXPR.next_n(t, 2) == [t + 900, t + 1800]
    assert next(EXPR.upcoming(t)) == t + 900 and next(EXPR.preceding(t)) == t - 900
    # Read in the zone tz= names: noon in Berlin is 10:00Z in June.
    for tz in ("Europe/Berlin", BERLIN, timezone(timedelta(hours=2))):
        assert vespera.parse("0 12 * * *").next(t - 3600, tz=tz) == t
    assert vespera.parse("0 12 * * *").next(t - 3600) == t + 7200  # UTC by default
    assert isinstance(EXPR.next(t), int)
    assert EXPR.next(start=t, tz=None) == t + 900 and EXPR.matches(moment=t + 900)


def test_nothing_left():
    past = vespera.parse("0 0 1 1 * 2021")
    assert past.next(START) is None and past.next(1622541600) is None
    assert vespera.parse("0 0 1 1 * 2030").prev(START) is None
    assert vespera.parse("0 0 30 2 *").next_n(START, 5) == []
    assert list(vespera.parse("0 0 1 1 * 2021").preceding(START)) == [
        datetime(2021, 1, 1, tzinfo=UTC)]
    assert list(vespera.parse("0 0 * * * 2099").upcoming(datetime(2099, 12, 30, tzinfo=UTC))) == [
        datetime(2099, 12, 31, tzinfo=UTC)]


class Shifted(tzinfo):
    def utcoffset(self, dt):
        return timedelta(hours=1)

    def dst(self, dt):
        return timedelta(0)


@pytest.mark.parametrize("call,kind,message", [
    (lambda: EXPR.next(datetime(2021, 6, 1)), ValueError,
     "naive datetime: give it a tzinfo, or give epoch seconds with tz="),
    (lambda: EXPR.next(datetime(2021, 6, 1, tzinfo=Shifted())), TypeError,
     "unsupported tzinfo Shifted: use zoneinfo.ZoneInfo or datetime.timezone"),
    (lambda: EXPR.next(datetime(2021, 6, 1, tzinfo=timezone(timedelta(microseconds=5)))),
     ValueError, "a zone offset with a fraction of a second"),
    (lambda: EXPR.next(0, tz="Mars/Olympus"), ValueError, 'unknown time zone "Mars/Olympus"'),
    (lambda: EXPR.next(0, tz=5), TypeError, "tz must be a zone name, a tzinfo or None, not int"),
    (lambda: EXPR.next("2021-06-01"), TypeError,
     "expected an aware datetime or epoch seconds (int or float), not str"),
    (lambda: EXPR.next(date(2021, 6, 1)), TypeError,
     "expected an aware datetime or epoch seconds (int or float), not datetime.date"),
    (lambda: EXPR.next(True), TypeError,
     "expected an aware datetime or epoch seconds (int or float), not bool"),
    (lambda: EXPR.next(float("nan")), ValueError, "epoch seconds out of range"),
    (lambda: EXPR.next(2 ** 70), OverflowError, "epoch seconds out of range"),
    (lambda: EXPR.next_n(0, -1), ValueError, "n must not be negative"),
    (lambda: EXPR.next(), TypeError, "next() missing required argument 'start' (pos 1)"),
    (lambda: EXPR.prev(0, "UTC"), TypeError, "prev() takes at most 1 positional argument (2 given)"),
    (lambda: EXPR.upcoming(0, zone="UTC"), TypeError,
     "'zone' is an invalid keyword argument for upcoming()"),
])
def test_refused_inputs(call, kind, message):
    with pytest.raises(kind) as caught:
        call()
    assert str(caught.value) == message


def test_zoneinfo_from_a_file_is_refused():
    with open("/usr/share/zoneinfo/Europe/Berlin", "rb") as f:
        keyless = ZoneInfo.from_file(f)
    with pytest.raises(ValueError, match="without a key"):
        EXPR.next(datetime(2021, 6, 1, tzinfo=keyless))


def test_iterators_are_lazy_and_independent():
    every_second = vespera.parse("* * * * * * *")
    it = every_second.upcoming(0)
    assert iter(it) is it
    a, b = every_second.upcoming(0), every_second.upcoming(0)
    assert [next(a), next(a), next(b)] == [1, 2, 1]
    # A walk of years of seconds costs only what is taken from it.
    assert list(islice(every_second.upcoming(0), 2)) == [1, 2]
