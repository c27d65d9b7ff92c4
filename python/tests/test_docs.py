"""The Python examples of docs/python.md and the README run as they show:
each page's ```python blocks, in order, as one doctest."""

import doctest
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.mark.parametrize("page", ["docs/python.md", "README.md"])
def test_examples_print_what_they_show(page):
    blocks = re.findall(r"^```python\n(.*?)^```$", (ROOT / page).read_text(), re.S | re.M)
    assert blocks
    test = doctest.DocTestParser().get_doctest("\n".join(blocks), {}, page, page, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0


def test_docstring_examples_run():
    from datetime import datetime, timezone
    from zoneinfo import ZoneInfo

    import vespera

    globs = {"vespera": vespera, "datetime": datetime, "timezone": timezone, "ZoneInfo": ZoneInfo}
    documented = [vespera, vespera.parse, vespera.diagnose, vespera.parse_zoned,
                  vespera.read_crontab, vespera.ParseError] + [
        getattr(vespera.Expression, name) for name in
        ("next", "prev", "next_n", "matches", "upcoming", "preceding", "describe", "format")]
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for obj in documented:
        test = parser.get_doctest(obj.__doc__, dict(globs), obj.__name__, None, 0)
        assert test.examples, obj.__name__
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
