"""vespera: cron-style schedule expressions, exact at zone changes.

Parse an expression once, then ask it for moments::

    >>> import vespera
    >>> from datetime import datetime
    >>> from zoneinfo import ZoneInfo
    >>> expr = vespera.parse("*/15 9-17 * * mon-fri")
    >>> start = datetime(2021, 6, 1, 10, tzinfo=ZoneInfo("Europe/Berlin"))
    >>> expr.next(start)
    datetime.datetime(2021, 6, 1, 10, 15, tzinfo=zoneinfo.ZoneInfo(key='Europe/Berlin'))

Starts are aware datetimes (``zoneinfo.ZoneInfo`` or ``datetime.timezone``)
and results come back in the start's tzinfo, with ``fold`` set for the second
pass of a repeated wall time; or epoch seconds, read in the zone ``tz=``
names (UTC by default), and results are whole epoch seconds. A naive
datetime is refused: its zone is unknown.

The engine is the vespera C++ library; every message is the library's own.
"""

from __future__ import annotations

from datetime import tzinfo
from typing import Any, Optional, Tuple

from ._types import Crontab, CrontabEntry, CrontabError, Diagnosis, Diagnostic, ParseError
from ._vespera import Expression, Firing, MissedRuns, Timetable, __version__
from . import _vespera

__all__ = [
    "Crontab",
    "CrontabEntry",
    "CrontabError",
    "Diagnosis",
    "Diagnostic",
    "Expression",
    "Firing",
    "MissedRuns",
    "ParseError",
    "Timetable",
    "diagnose",
    "parse",
    "parse_zoned",
    "read_crontab",
    "READERS",
]

#: The named readers: what vespera reads by default, and the notations of
#: Quartz, Spring and Jenkins (which needs ``hash_key``, the job's name).
READERS = ("default", "quartz", "spring", "jenkins")

#: The keyword options of parse, diagnose and parse_zoned, in the order the
#: extension takes them.
_OPTION_NAMES = (
    "six_fields", "day_fields", "hash_key", "weekday_numbers", "wrapping_ranges",
    "last_day_offsets", "field_count", "hashed_keywords", "weekday_list_limits",
    "last_day_offset_workdays", "midnight_keyword",
)


def _options(function: str, options: dict) -> tuple:
    """The keyword options as the extension takes them, None for those not given."""
    for name in options:
        if name not in _OPTION_NAMES:
            raise TypeError(f"{function}() got an unexpected keyword argument '{name}'")
    return tuple(options.get(name) for name in _OPTION_NAMES)


for _type in (Crontab, CrontabEntry, CrontabError, Diagnosis, Diagnostic, Expression,
              ParseError, Timetable):
    _type.__module__ = __name__


def parse(
    text: str,
    reader: str = "default",
    **options: Any,
) -> Expression:
    """Parse a schedule expression; raise ParseError when the reader rejects it.

    ``reader`` is one of READERS; the keyword options change the reader's
    settings one by one (None keeps the reader's own):

    - ``six_fields``: ``"five_plus_year"`` or ``"seconds_first"``;
    - ``day_fields``: ``"either"``, ``"both"`` or ``"exactly_one_question_mark"``;
    - ``hash_key``: the key of hashed ``H`` entries;
    - ``weekday_numbers``: ``"sunday_zero"``, ``"zero_to_seven"``,
      ``"monday_one"`` or ``"sunday_one"``;
    - ``wrapping_ranges``, ``last_day_offsets``, ``last_day_offset_workdays``,
      ``hashed_keywords``, ``midnight_keyword``, ``weekday_list_limits``: booleans;
    - ``field_count``: ``"five_to_seven"``, ``"five"``, ``"six"`` or ``"six_or_seven"``.

    >>> vespera.parse("*/15 9-17 * * mon-fri")
    vespera.parse('0 */15 9-17 * * 1-5 *')
    >>> vespera.parse("0 53 22 ? * 3", "quartz").describe()
    'At 22:53 on Tuesday'
    >>> vespera.parse("0 25 * * *")
    Traceback (most recent call last):
    vespera.ParseError: syntax error in hour field: '25'
    """
    return _vespera._parse(
        text,
        reader,
        _options("parse", options),
    )


def diagnose(
    text: str,
    reader: str = "default",
    **options: Any,
) -> Diagnosis:
    """Diagnose a text as ``parse`` would read it, for editors and linters.

    For a text that does not parse, ``error`` holds the message parse gives
    and where it points; for one that does, ``warnings`` lists what is
    probably not what was meant. Takes the options of ``parse``.

    >>> vespera.diagnose("0 0 30 2 *").warnings[0].kind
    'never_fires'
    >>> vespera.diagnose("0 25 * * *").error.span
    (2, 4)
    """
    error, warnings = _vespera._diagnose(
        text,
        reader,
        _options("diagnose", options),
    )
    return Diagnosis(
        error=Diagnostic(*error) if error is not None else None,
        warnings=[Diagnostic(*w) for w in warnings],
    )


def parse_zoned(
    text: str,
    reader: str = "default",
    **options: Any,
) -> Tuple[Expression, Optional[tzinfo]]:
    """Parse a schedule that may begin with the zone it is meant for.

    ``"CRON_TZ=<zone> "`` or ``"TZ=<zone> "`` before the fields names the zone,
    which comes back as a ``zoneinfo.ZoneInfo`` beside the schedule; a text
    without it gives None. An unknown zone raises ParseError. Takes the
    options of ``parse``.

    >>> vespera.parse_zoned("CRON_TZ=Asia/Tokyo 0 9 * * *")
    (vespera.parse('0 0 9 * * * *'), zoneinfo.ZoneInfo(key='Asia/Tokyo'))
    >>> vespera.parse_zoned("0 9 * * *")[1] is None
    True
    >>> vespera.parse_zoned("TZ=Mars/Base 0 9 * * *")
    Traceback (most recent call last):
    vespera.ParseError: unknown time zone "Mars/Base"
    """
    return _vespera._parse_zoned(
        text,
        reader,
        _options("parse_zoned", options),
    )


def read_crontab(text: str, *, system: bool = False, zone_prefix: bool = False) -> Crontab:
    """Read a whole crontab, line by line, as cron reads it.

    Every line comes back once, in order: as a CrontabEntry (a blank line, a
    comment, an environment setting or a job) or, when it does not read, as
    a CrontabError with its message, and reading goes on. ``system`` reads
    the format of /etc/crontab and /etc/cron.d, with a user name after the
    schedule; ``zone_prefix`` lets a job line begin with its own
    ``CRON_TZ=<zone>``. ``CRON_TZ`` settings give the jobs after them a zone.

    >>> tab = vespera.read_crontab("CRON_TZ=Europe/Berlin\\n0 9 * * mon-fri backup.sh\\n0 25 * * * x\\n")
    >>> job = tab.jobs[0]
    >>> job.line, job.command, job.tz
    (2, 'backup.sh', zoneinfo.ZoneInfo(key='Europe/Berlin'))
    >>> tab.errors[0].line, tab.errors[0].message
    (3, "syntax error in hour field: '25'")
    """
    entries, errors = _vespera._read_crontab(text, system, zone_prefix)
    return Crontab(
        entries=[CrontabEntry(*e) for e in entries],
        errors=[CrontabError(*e) for e in errors],
    )
