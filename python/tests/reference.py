"""Where a schedule fires, from its value sets and zoneinfo alone.

The zone-change tests compare vespera with this. It enumerates the matching
wall times day by day and places each with zoneinfo's own offsets: a wall
time that names one instant there; a skipped one at the offset in force
before the change (zoneinfo's fold=0); a repeated one at its first pass when
the wall time, counted as seconds, lies before the change, else its second
(so the first pass in zones west of UTC, the second east of it). Equal
instants count once.
"""

from __future__ import annotations

from dataclasses import dataclass
from datetime import date, datetime, timedelta, timezone
from typing import FrozenSet, List, Optional
from zoneinfo import ZoneInfo

EPOCH = datetime(1970, 1, 1)


@dataclass(frozen=True)
class Spec:
    minutes: FrozenSet[int]
    hours: FrozenSet[int]
    days: Optional[FrozenSet[int]] = None  # None: the field is *
    months: FrozenSet[int] = frozenset(range(1, 13))
    weekdays: Optional[FrozenSet[int]] = None  # 0 Sunday .. 6 Saturday

    def text(self) -> str:
        def field(values, everything):
            return "*" if values is None or set(values) == set(everything) else ",".join(
                str(v) for v in sorted(values))

        return " ".join([
            field(self.minutes, range(60)), field(self.hours, range(24)),
            field(self.days, range(1, 32)), field(self.months, range(1, 13)),
            field(self.weekdays, range(7)),
        ])

    def day_matches(self, d: date) -> bool:
        if d.month not in self.months:
            return False
        in_days = self.days is not None and d.day in self.days
        in_weekdays = self.weekdays is not None and d.isoweekday() % 7 in self.weekdays
        if self.days is not None and self.weekdays is not None:
            return in_days or in_weekdays
        if self.days is not None:
            return in_days
        if self.weekdays is not None:
            return in_weekdays
        return True


def offset_at(zone, instant: int) -> timedelta:
    return datetime.fromtimestamp(instant, zone).utcoffset()


def place(wall: datetime, zone) -> int:
    """The instant a schedule places the naive wall time `wall` at in `zone`."""
    first = int(wall.replace(tzinfo=zone, fold=0).timestamp())
    second = int(wall.replace(tzinfo=zone, fold=1).timestamp())
    if first >= second:  # one instant, or skipped: the offset before the change
        return first
    # Repeated: the change is the first instant from which the later offset holds.
    after = offset_at(zone, second)
    lo, hi = first, second
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if offset_at(zone, mid) == after:
            hi = mid
        else:
            lo = mid
    return first if int((wall - EPOCH).total_seconds()) < hi else second


def moments(spec: Spec, zone, begin: int, end: int) -> List[int]:
    """The schedule's instants t with begin <= t < end, ascending."""
    day = datetime.fromtimestamp(begin, timezone.utc).date() - timedelta(days=2)
    last = datetime.fromtimestamp(end, timezone.utc).date() + timedelta(days=2)
    found = set()
    while day <= last:
        if spec.day_matches(day):
            for h in spec.hours:
                for m in spec.minutes:
                    t = place(datetime(day.year, day.month, day.day, h, m), zone)
                    if begin <= t < end:
                        found.add(t)
        day += timedelta(days=1)
    return sorted(found)


def transitions(zone: ZoneInfo, year: int) -> List[int]:
    """The instants at which `zone` changes its offset in `year`."""
    t = int(datetime(year, 1, 1, tzinfo=timezone.utc).timestamp())
    end = int(datetime(year + 1, 1, 1, tzinfo=timezone.utc).timestamp())
    out = []
    step = 6 * 3600
    while t < end:
        if offset_at(zone, t) != offset_at(zone, t + step):
            lo, hi = t, t + step
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if offset_at(zone, mid) == offset_at(zone, t):
                    lo = mid
                else:
                    hi = mid
            out.append(hi)
        t += step
    return out
