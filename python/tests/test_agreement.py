"""The package gives what the C++ library gives: random expressions listed
by the binding and by the vespera tool (built from the same library).

The tool is VESPERA_TOOL, else the build/ tree's; without one the test skips."""

import os
import random
import subprocess
from datetime import datetime
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest

import vespera

TOOL = Path(os.environ.get("VESPERA_TOOL") or Path(__file__).resolve().parents[2] / "build" / "vespera")
RFC3339 = "2006-01-02T15:04:05Z07:00"


def entry(rng, lo, hi, extra=()):
    a, b = sorted(rng.sample(range(lo, hi + 1), 2))
    forms = [str(a), f"{a}-{b}", f"*/{rng.randint(2, 9)}", f"{a}-{b}/{rng.randint(2, 5)}",
             f"{a}/{rng.randint(2, 9)}", "*"] + list(extra)
    return rng.choice(forms)


def field(rng, lo, hi, extra=()):
    return ",".join(entry(rng, lo, hi, extra) for _ in range(rng.randint(1, 2)))


def random_expression(rng):
    day = rng.randint(1, 28)
    weekday = rng.randint(0, 6)
    return " ".join([
        field(rng, 0, 59), field(rng, 0, 23),
        rng.choice(["*", "*", field(rng, 1, 31, ["L", "LW", f"{day}W"])]),
        rng.choice(["*", field(rng, 1, 12, ["jan-mar"])]),
        rng.choice(["*", "*", field(rng, 0, 6, ["mon-fri", f"{weekday}L", f"{weekday}#{rng.randint(1, 5)}"])]),
    ])


@pytest.mark.skipif(not TOOL.exists(), reason="no vespera tool built")
@pytest.mark.parametrize("zone", ["UTC", "America/New_York", "Europe/Berlin"])
def test_random_expressions_agree_with_the_tool(zone):
    rng = random.Random(zone)
    tz = ZoneInfo(zone)
    for _ in range(40):
        text = random_expression(rng)
        start = datetime(rng.choice([2021, 2024]), rng.choice([3, 10, 11]), rng.randint(1, 28),
                         rng.randint(0, 23), rng.randint(0, 59))
        run = subprocess.run(
            [str(TOOL), "-t", start.isoformat(), "-n", "12", "-l", RFC3339, text],
            env={"TZ": zone, "PATH": "/usr/bin:/bin"}, capture_output=True, text=True)
        if run.returncode != 0:  # the tool's line is "# PROGRAM: MESSAGE"
            with pytest.raises(vespera.ParseError) as caught:
                vespera.parse(text)
            assert run.stderr.strip().split(": ", 1)[1] == caught.value.message
            continue
        listed = [datetime.fromisoformat(line) for line in run.stdout.splitlines()[1:]]
        # The tool reads a start without an offset as local time, fold 0.
        got = vespera.parse(text).next_n(start.replace(tzinfo=tz), 12)
        assert [(d.timestamp(), d.utcoffset()) for d in got] == [
            (d.timestamp(), d.utcoffset()) for d in listed], text
