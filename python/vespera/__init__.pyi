from datetime import datetime, tzinfo
from typing import Iterator, List, Literal, NamedTuple, Optional, Tuple, TypedDict, Union, overload

from typing_extensions import Unpack

from ._types import Crontab as Crontab
from ._types import CrontabEntry as CrontabEntry
from ._types import CrontabError as CrontabError
from ._types import Diagnosis as Diagnosis
from ._types import Diagnostic as Diagnostic
from ._types import ParseError as ParseError

__version__: str

Reader = Literal["default", "quartz", "spring", "jenkins"]

class _ReaderOptions(TypedDict, total=False):
    """The keyword options of parse, diagnose and parse_zoned; None keeps the reader's own."""

    six_fields: Optional[Literal["five_plus_year", "seconds_first"]]
    day_fields: Optional[Literal["either", "both", "exactly_one_question_mark"]]
    hash_key: Optional[str]
    weekday_numbers: Optional[Literal["sunday_zero", "zero_to_seven", "monday_one", "sunday_one"]]
    wrapping_ranges: Optional[bool]
    last_day_offsets: Optional[bool]
    field_count: Optional[Literal["five_to_seven", "five", "six", "six_or_seven"]]
    hashed_keywords: Optional[bool]
    weekday_list_limits: Optional[bool]
    last_day_offset_workdays: Optional[bool]
    midnight_keyword: Optional[bool]
READERS: Tuple[str, ...]
Epoch = Union[int, float]
Tz = Union[str, tzinfo, None]

class Firing(NamedTuple):
    """One firing of one entry of a Timetable."""

    id: int
    moment: Union[datetime, int]

class MissedRuns(NamedTuple):
    """What one entry of a Timetable fired over a window: how often and when last."""

    id: int
    count: int
    latest: Union[datetime, int]

class Expression:
    """A parsed schedule; make one with vespera.parse. Immutable and safe to share between threads."""

    @overload
    def next(self, start: datetime, *, tz: Tz = ...) -> Optional[datetime]: ...
    @overload
    def next(self, start: Epoch, *, tz: Tz = ...) -> Optional[int]: ...
    @overload
    def prev(self, start: datetime, *, tz: Tz = ...) -> Optional[datetime]: ...
    @overload
    def prev(self, start: Epoch, *, tz: Tz = ...) -> Optional[int]: ...
    @overload
    def next_n(self, start: datetime, n: int, *, tz: Tz = ...) -> List[datetime]: ...
    @overload
    def next_n(self, start: Epoch, n: int, *, tz: Tz = ...) -> List[int]: ...
    def matches(self, moment: Union[datetime, Epoch], *, tz: Tz = ...) -> bool: ...
    @overload
    def upcoming(self, start: datetime, *, tz: Tz = ...) -> Iterator[datetime]: ...
    @overload
    def upcoming(self, start: Epoch, *, tz: Tz = ...) -> Iterator[int]: ...
    @overload
    def preceding(self, start: datetime, *, tz: Tz = ...) -> Iterator[datetime]: ...
    @overload
    def preceding(self, start: Epoch, *, tz: Tz = ...) -> Iterator[int]: ...
    def describe(self, *, clock: Literal["24h", "12h"] = ..., zone: Tz = ...) -> str: ...
    def format(self, reader: Reader = ...) -> str: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Timetable:
    """Many schedules at once, each an entry of an id, a schedule and a zone."""

    def __init__(self) -> None: ...
    def add(self, id: int, schedule: Union[str, Expression], tz: Tz = ...) -> None: ...
    def remove(self, id: int) -> None: ...
    def replace(self, id: int, schedule: Union[str, Expression], tz: Tz = ...) -> None: ...
    def __len__(self) -> int: ...
    def __contains__(self, id: object) -> bool: ...
    def upcoming(self, after: Union[datetime, Epoch], *, tz: Tz = ...) -> Iterator[Firing]: ...
    def due(self, after: Union[datetime, Epoch], up_to: Union[datetime, Epoch], *, tz: Tz = ...) -> List[Firing]: ...
    @overload
    def next_fire(self, after: datetime, *, tz: Tz = ...) -> Optional[datetime]: ...
    @overload
    def next_fire(self, after: Epoch, *, tz: Tz = ...) -> Optional[int]: ...
    def missed(self, last_run: Union[datetime, Epoch], now: Union[datetime, Epoch], *, tz: Tz = ...) -> List[MissedRuns]: ...
    def entries(self) -> List[Tuple[int, Expression, tzinfo]]: ...

def parse(
    text: str,
    reader: Reader = ...,
    **options: Unpack[_ReaderOptions],
) -> Expression: ...
def diagnose(
    text: str,
    reader: Reader = ...,
    **options: Unpack[_ReaderOptions],
) -> Diagnosis: ...
def parse_zoned(
    text: str,
    reader: Reader = ...,
    **options: Unpack[_ReaderOptions],
) -> Tuple[Expression, Optional[tzinfo]]: ...
def read_crontab(text: str, *, system: bool = ..., zone_prefix: bool = ...) -> Crontab: ...
