"""vespera.read_crontab and vespera.parse_zoned over the library's readers."""

from datetime import datetime, timezone
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest

import vespera

FIXTURES = Path(__file__).resolve().parents[2] / "tests" / "crontabs"
START = datetime(2021, 3, 27, 12, tzinfo=timezone.utc)

TAB = (
    "# nightly jobs\n"
    "\n"
    "MAILTO = ' ops@example.org '\n"
    "CRON_TZ=Europe/Berlin\n"
    "30 2 * * mon-fri backup.sh --full\n"
    "0 25 * * * late.sh\n"
    "@reboot start.sh\n"
    "CRON_TZ=\n"
    "*/15 * * * * mail joe%Hi,%%Bye \\% off%\n"
    "   \t\n"
    "0 0 * * *\n"
)


def test_every_line_reads_as_cron_reads_it():
    tab = vespera.read_crontab(TAB)
    berlin = ZoneInfo("Europe/Berlin")
    # kind, line, name, value, tz, command, input
    expected = [
        ("comment", 1, "", "", None, "", ""),
        ("blank", 2, "", "", None, "", ""),
        ("environment", 3, "MAILTO", " ops@example.org ", None, "", ""),
        ("environment", 4, "CRON_TZ", "Europe/Berlin", None, "", ""),
        ("job", 5, "", "", berlin, "backup.sh --full", ""),
        ("job", 7, "", "", berlin, "start.sh", ""),
        ("environment", 8, "CRON_TZ", "", None, "", ""),
        ("job", 9, "", "", None, "mail joe", "Hi,\n\nBye % off\n"),
        ("blank", 10, "", "", None, "", ""),
    ]
    got = [(e.kind, e.line, e.name, e.value, e.tz, e.command, e.input) for e in tab.entries]
    assert got == expected
    lines = TAB.split("\n")
    assert [e.text for e in tab.entries] == [lines[e.line - 1] for e in tab.entries]
    assert [(e.line, e.text, e.message) for e in tab.errors] == [
        (6, "0 25 * * * late.sh", "syntax error in hour field: '25'"),
        (11, "0 0 * * *", "missing command"),
    ]
    assert tab.errors[0].span == (2, 4)
    assert [j.line for j in tab.jobs] == [5, 7, 9]
    reboot = tab.jobs[1]
    assert reboot.schedule is None
    assert tab.jobs[0].schedule == vespera.parse("30 2 * * mon-fri")
    assert tab.jobs[0].schedule.next(START.astimezone(berlin)) == datetime(
        2021, 3, 29, 2, 30, tzinfo=berlin)


def test_system_format_takes_the_user_and_zone_prefix_is_opt_in():
    line = "CRON_TZ=Asia/Tokyo 17 * * * * root cd / && run-parts /etc/cron.hourly\n"
    job = vespera.read_crontab(line, system=True, zone_prefix=True).jobs[0]
    assert (job.user, job.command, job.tz) == (
        "root", "cd / && run-parts /etc/cron.hourly", ZoneInfo("Asia/Tokyo"))
    # Without the option the line is a CRON_TZ setting whose value is no zone.
    plain = vespera.read_crontab(line, system=True)
    assert plain.entries == []
    assert [(e.line, e.span) for e in plain.errors] == [(1, (8, len(line) - 1))]
    assert plain.errors[0].message.startswith('unknown time zone "Asia/Tokyo 17 ')
    bad = vespera.read_crontab("CRON_TZ=Mars/Base 0 9 * * * x\n", zone_prefix=True)
    assert [(e.line, e.message) for e in bad.errors] == [(1, 'unknown time zone "Mars/Base"')]


@pytest.mark.parametrize("name", sorted(p.name for p in FIXTURES.iterdir() if p.name != "README.md"))
def test_debian_crontabs_read_whole(name):
    text = (FIXTURES / name).read_text()
    system = name.startswith("cron.d_") or name == "crontab"
    tab = vespera.read_crontab(text, system=system)
    assert tab.errors == []
    lines = text.split("\n")
    if text.endswith("\n"):
        lines.pop()
    assert [e.line for e in tab.entries] == list(range(1, len(lines) + 1))
    assert [e.text for e in tab.entries] == lines
    for job in tab.jobs:
        fields = job.text.split()
        if fields[0].startswith("@"):
            continue
        own = vespera.parse(" ".join(fields[:5]))
        assert job.schedule == own
        assert job.schedule.next_n(START, 5) == own.next_n(START, 5)


@pytest.mark.parametrize(
    "text, reader, expected, zone",
    [
        ("CRON_TZ=Asia/Tokyo 0 9 * * *", "default", "0 0 9 * * * *", "Asia/Tokyo"),
        ("TZ=America/New_York 30 2 * * *", "default", "0 30 2 * * * *", "America/New_York"),
        ("0 9 * * *", "default", "0 0 9 * * * *", None),
        ("CRON_TZ=Europe/Paris 0 15 10 ? * MON-FRI", "quartz", "0 15 10 * * 1-5 *", "Europe/Paris"),
    ],
)
def test_parse_zoned_gives_the_zone_beside_the_schedule(text, reader, expected, zone):
    expr, tz = vespera.parse_zoned(text, reader)
    assert str(expr) == expected
    assert tz == (ZoneInfo(zone) if zone else None)


def test_parse_zoned_errors_point_at_the_fault():
    with pytest.raises(vespera.ParseError) as unknown:
        vespera.parse_zoned("TZ=Mars/Base 0 9 * * *")
    assert unknown.value.message == 'unknown time zone "Mars/Base"'
    with pytest.raises(vespera.ParseError) as hour:
        vespera.parse_zoned("CRON_TZ=UTC 0 25 * * *")
    assert (hour.value.message, hour.value.field) == ("syntax error in hour field: '25'", "hour")
    # A prefix is not part of what parse reads.
    with pytest.raises(vespera.ParseError):
        vespera.parse("CRON_TZ=UTC 0 9 * * *")
