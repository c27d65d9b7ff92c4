"""The exceptions, diagnostics and crontab lines of vespera, in plain Python."""

from __future__ import annotations

from dataclasses import dataclass
from datetime import tzinfo
from typing import List, Optional, Tuple


class ParseError(ValueError):
    """A text that the reader rejects.

    ``str(error)`` and ``error.message`` are the library's message, such as
    ``"syntax error in hour field: '25'"``; ``field`` is the field's name as
    the message gives it (``"hour"``) and ``field_index`` its place among the
    text's fields, both None when the error is about the text as a whole;
    ``span`` is the ``(begin, end)`` byte range of the text at fault.

    >>> try:
    ...     vespera.parse("0 25 * * *")
    ... except vespera.ParseError as e:
    ...     e.field, e.span
    ('hour', (2, 4))
    """

    def __init__(
        self,
        message: str,
        field: Optional[str] = None,
        field_index: Optional[int] = None,
        span: Tuple[int, int] = (0, 0),
    ) -> None:
        super().__init__(message)
        self.message = message
        self.field = field
        self.field_index = field_index
        self.span = tuple(span)

    def __reduce__(self):
        return (type(self), (self.message, self.field, self.field_index, self.span))


@dataclass(frozen=True)
class Diagnostic:
    """One finding about a text: an error, or a warning about a schedule that
    is probably not what was meant.

    ``kind`` is one of ``"error"``, ``"never_fires"``, ``"leap_years_only"``,
    ``"days_either"``, ``"six_fields_year"``, ``"weekday_numbers"``,
    ``"weekday_steps"``, ``"ignored"``, ``"nth_weekday_list"``,
    ``"keyword_in_text"``; ``field`` and ``field_index`` are None
    when it is about several fields or the whole text; ``span`` is the
    ``(begin, end)`` byte range it is about.
    """

    kind: str
    message: str
    field: Optional[str]
    field_index: Optional[int]
    span: Tuple[int, int]


@dataclass(frozen=True)
class Diagnosis:
    """What ``vespera.diagnose`` finds: the error of a text that does not
    parse (else None), or the warnings of one that does."""

    error: Optional[Diagnostic]
    warnings: List[Diagnostic]


@dataclass(frozen=True)
class CrontabEntry:
    """One line of a crontab that reads.

    ``kind`` is ``"blank"``, ``"comment"``, ``"environment"`` or ``"job"``;
    ``line`` counts from 1 and ``text`` is the line as written. An
    environment setting has its ``name`` and ``value`` (without the blanks
    around ``=`` and without its quotes). A job has its ``schedule`` (None
    for ``@reboot``), the ``tz`` of the ``CRON_TZ`` setting in force (None
    where none names a zone: cron runs those in the local zone), in the
    system format its ``user``, its ``command`` up to the first unescaped
    ``%``, and its standard ``input``, what follows with each further ``%`` a
    line feed. Fields a line does not have are empty strings.
    """

    kind: str
    line: int
    text: str
    name: str
    value: str
    schedule: Optional["Expression"]  # noqa: F821 (the extension's type)
    tz: Optional[tzinfo]
    user: str
    command: str
    input: str


@dataclass(frozen=True)
class CrontabError:
    """One line of a crontab that does not read: its number (from 1), its
    text, the library's message, and the ``(begin, end)`` byte range of the
    line at fault."""

    line: int
    text: str
    message: str
    span: Tuple[int, int]


@dataclass(frozen=True)
class Crontab:
    """What ``vespera.read_crontab`` reads: every line once, either among the
    ``entries`` or among the ``errors``, each list in line order."""

    entries: List[CrontabEntry]
    errors: List[CrontabError]

    @property
    def jobs(self) -> List[CrontabEntry]:
        """The entries that are jobs, in line order."""
        return [e for e in self.entries if e.kind == "job"]
