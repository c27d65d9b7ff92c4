"""vespera.Timetable over the library's timetable."""

import copy as copy_module
import pickle
from datetime import datetime, timedelta, timezone
from itertools import islice
from zoneinfo import ZoneInfo

import pytest

import vespera

UTC = timezone.utc
KOLKATA = ZoneInfo("Asia/Kolkata")


def at(hour, minute=0):
    return datetime(2021, 6, 1, hour, minute, tzinfo=UTC)


@pytest.fixture
def table():
    t = vespera.Timetable()
    t.add(1, "*/5 * * * *")
    t.add(2, vespera.parse("0 12 * * *"), "Asia/Kolkata")
    return t


def test_due_next_fire_missed_and_upcoming(table):
    due = table.due(at(6), at(6, 31))
    assert [(f.id, f.moment) for f in due] == [(1, at(6, m)) for m in range(5, 31, 5)] + [
        (2, datetime(2021, 6, 1, 12, tzinfo=KOLKATA))]
    assert due[-1].moment.tzinfo is KOLKATA and due[0].moment.tzinfo is UTC
    assert table.next_fire(at(6)) == at(6, 5)
    assert [tuple(m) for m in table.missed(at(6), at(6, 31))] == [
        (1, 6, at(6, 30)), (2, 1, datetime(2021, 6, 1, 12, tzinfo=KOLKATA))]
    assert [tuple(f) for f in islice(table.upcoming(at(6)), 2)] == [(1, at(6, 5)), (1, at(6, 10))]
    # Epoch seconds in, epoch seconds out.
    t = int(at(6).timestamp())
    assert table.next_fire(t) == t + 300
    assert table.due(t, t + 300) == [(1, t + 300)]
    assert table.missed(t, t + 600)[0] == (1, 2, t + 600)
    assert table.due(at(7), at(6)) == [] and table.missed(at(7), at(6)) == []


def test_changes_and_their_errors(table):
    assert len(table) == 2 and 1 in table and 3 not in table and "1" not in table
    cases = [
        (lambda: table.add(1, "* * * * *"), ValueError, "id 1 is already in the timetable"),
        (lambda: table.add(3, "0 0 30 2 *"), ValueError, "schedule never fires"),
        (lambda: table.add(3, "0 25 * * *"), vespera.ParseError, "syntax error in hour field: '25'"),
        (lambda: table.add(3, 42), TypeError, "schedule must be a str or a vespera.Expression, not int"),
        (lambda: table.remove(9), KeyError, "no entry with id 9"),
        (lambda: table.replace(9, "* * * * *"), KeyError, "no entry with id 9"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as caught:
            call()
        assert caught.value.args[0] == message
    assert len(table) == 2
    table.replace(1, "0 * * * *", ZoneInfo("Europe/Berlin"))
    assert table.next_fire(at(6, 30)) == datetime(2021, 6, 1, 9, tzinfo=ZoneInfo("Europe/Berlin"))
    table.remove(2)
    assert len(table) == 1 and 2 not in table
    table.remove(1)
    assert table.next_fire(at(6)) is None and list(table.upcoming(at(6))) == []


def test_a_change_ends_a_walk_begun_before_it(table):
    walk = table.upcoming(at(6))
    next(walk)
    table.add(3, "* * * * *")
    with pytest.raises(RuntimeError, match="timetable changed during iteration"):
        next(walk)
    assert [f.id for f in islice(table.upcoming(at(6)), 2)] == [3, 3]


def test_entries_and_pickling_keep_every_entry():
    berlin = ZoneInfo("Europe/Berlin")
    t = vespera.Timetable()
    t.add(7, "30 2 * * *", berlin)
    t.add(-3, vespera.parse("0 0 12 * * ?", "quartz"))
    t.add(5, "*/20 * * * *", timezone(timedelta(hours=-3)))
    t.add(9, "0 * * * *", "Asia/Kolkata")
    t.replace(9, "15 * * * *", "Asia/Kolkata")
    t.remove(5)
    t.add(5, "*/20 * * * *", KOLKATA)
    entries = t.entries()
    assert [(i, str(e), tz) for i, e, tz in entries] == [
        (-3, "0 0 12 * * * *", UTC), (5, "0 */20 * * * * *", KOLKATA),
        (7, "0 30 2 * * * *", berlin), (9, "0 15 * * * * *", KOLKATA)]
    for copy in (pickle.loads(pickle.dumps(t)), copy_module.deepcopy(t)):
        assert copy.entries() == entries
        # Across Berlin's spring change, where 02:30 is skipped to 03:30.
        a, b = datetime(2021, 3, 27, tzinfo=UTC), datetime(2021, 3, 29, tzinfo=UTC)
        assert copy.due(a, b) == t.due(a, b)
    assert pickle.loads(pickle.dumps(vespera.Timetable())).entries() == []
