"""parse, its readers and errors, diagnose, format, describe, and what an
Expression is as a Python value."""

import copy
import pickle

import pytest

import vespera


@pytest.mark.parametrize("text,reader,options,canonical", [
    ("*/15 9-17 * * mon-fri", "default", {}, "0 */15 9-17 * * 1-5 *"),
    ("@daily", "default", {}, "0 0 0 * * * *"),
    # Quartz: seconds first, Sunday is 1, one '?' day field.
    ("0 53 22 ? * 3", "quartz", {}, "0 53 22 * * 2 *"),
    # Spring: six fields, 0-7 every day, both day fields must match.
    ("0 0 12 * * 0-7", "spring", {}, "0 0 12 * * 0-6 *"),
    # Jenkins: hashed entries, fixed by the key.
    ("H H * * *", "jenkins", {"hash_key": "job"}, "0 0 2 * * * *"),
    # Options one by one, over the default reader or over a named one.
    ("0 0 12 * * ?", "default", {"six_fields": "seconds_first"}, "0 0 12 * * * *"),
    ("0 0 L-3 * *", "default", {"last_day_offsets": True}, "0 0 0 L-3 * * *"),
    ("0 22-2 * * *", "default", {"wrapping_ranges": True}, "0 0 0-2,22,23 * * * *"),
    ("0 0 * * 5-7", "default", {"weekday_numbers": "zero_to_seven"}, "0 0 0 * * 0,5,6 *"),
    ("0 0 9 * * 1", "quartz", {"day_fields": "either"}, "0 0 9 * * 0 *"),
    ("@midnight", "default", {"midnight_keyword": True}, "0 0 0 * * * *"),
    ("0 0 0 L-2W * ?", "quartz", {}, "0 0 0 L-2W * * *"),
])
def test_readers_and_options(text, reader, options, canonical):
    assert str(vespera.parse(text, reader, **options)) == canonical


@pytest.mark.parametrize("text,message,field,index,span", [
    ("0 25 * * *", "syntax error in hour field: '25'", "hour", 1, (2, 4)),
    ("61 * * * *", "syntax error in minute field: '61'", "minute", 0, (0, 2)),
    ("0 0 L-3 * *", "syntax error in day-of-month field: 'L-3'", "day-of-month", 2, (4, 7)),
    ("* * *", "missing field(s)", None, None, (0, 5)),
    ("", "missing field(s)", None, None, (0, 0)),
])
def test_parse_errors_carry_the_message_field_and_span(text, message, field, index, span):
    with pytest.raises(vespera.ParseError) as caught:
        vespera.parse(text)
    e = caught.value
    assert isinstance(e, ValueError)
    assert (str(e), e.message, e.field, e.field_index, e.span) == (message, message, field, index, span)
    assert vespera.diagnose(text).error == vespera.Diagnostic("error", message, field, index, span)
    again = pickle.loads(pickle.dumps(e))
    assert (type(again), again.message, again.span) == (vespera.ParseError, message, span)


def test_reader_errors():
    # A reader's own rules give ParseError too.
    with pytest.raises(vespera.ParseError, match="exactly one of the day-of-month and day-of-week"):
        vespera.parse("0 0 12 * * *", "quartz")
    with pytest.raises(vespera.ParseError, match="'L-2W'"):
        vespera.parse("0 0 0 L-2W * ?", "quartz", last_day_offset_workdays=False)
    cases = [
        (TypeError, "the jenkins reader needs hash_key", lambda: vespera.parse("H * * * *", "jenkins")),
        (ValueError, "unknown reader 'cron' (default, quartz, spring or jenkins)",
         lambda: vespera.parse("* * * * *", "cron")),
        (ValueError, "unknown day_fields 'all' (either, both, exactly_one_question_mark)",
         lambda: vespera.parse("* * * * *", day_fields="all")),
        (TypeError, "parse() got an unexpected keyword argument 'dialect'",
         lambda: vespera.parse("* * * * *", dialect="quartz")),
        (TypeError, None, lambda: vespera.parse(5)),
    ]
    for kind, message, call in cases:
        with pytest.raises(kind) as caught:
            call()
        assert message is None or str(caught.value) == message


def test_diagnose_warnings():
    d = vespera.diagnose("0 0 13 * fri")
    assert d.error is None
    assert [(w.kind, w.span) for w in d.warnings] == [("days_either", (4, 12))]
    assert [w.kind for w in vespera.diagnose("0 0 30 2 *").warnings] == ["never_fires"]
    assert [w.kind for w in vespera.diagnose("0 0 29 2 *").warnings] == ["leap_years_only"]
    assert [w.kind for w in vespera.diagnose("@monthly/2").warnings] == ["keyword_in_text"]
    # A reader's option changes what is diagnosed.
    kinds = lambda **o: [w.kind for w in vespera.diagnose("0 0 0 ? * 2,6#3", "quartz", **o).warnings]
    assert kinds() == ["weekday_numbers", "nth_weekday_list"]
    assert kinds(weekday_list_limits=False) == ["weekday_numbers"]
    assert vespera.diagnose("0 0 9 * * 1", "quartz").error.message == (
        "exactly one of the day-of-month and day-of-week fields must be '?'")


def test_format_for_other_readers():
    weekdays = vespera.parse("0 9 * * 1-5")
    assert [weekdays.format(r) for r in vespera.READERS] == [
        "0 9 * * 1-5", "0 0 9 ? * 2-6", "0 0 9 * * 1-5", "0 9 * * 1-5"]
    with pytest.raises(ValueError, match="^five fields cannot say seconds$"):
        vespera.parse("*/30 * * * * * *").format("jenkins")


def test_describe():
    assert vespera.parse("*/15 9-17 * * mon-fri").describe() == (
        "Every 15 minutes from 09:00 through 17:45, Monday through Friday")
    assert vespera.parse("30 2 * * *").describe(clock="12h", zone="Europe/Berlin") == (
        "At 2:30 AM every day in Europe/Berlin")
    with pytest.raises(ValueError, match="unknown clock"):
        vespera.parse("* * * * *").describe(clock="24")


# Each row: texts that are one schedule, however written.
SAME = [
    ["*/15 * * * *", "0,15,30,45 * * * *", "0-59/15 * * * *"],
    ["0 0 * * 0", "0 0 * * 7", "0 0 * * sun"],
    # Never firing: equal whatever the clock fields say.
    ["0 0 30 2 *", "5 3 31 4 *"],
    ["0 0 13 * 5", vespera.parse("0 0 13 * fri")],
]
DIFFERENT = ["* * * * *", "0 0 * * 1", "0 0 * * 1 2030", "0 0 13 * 5", "0 0 13 * 5 2030"]


def test_equality_and_hash_agree():
    for row in SAME:
        exprs = [e if isinstance(e, vespera.Expression) else vespera.parse(e) for e in row]
        assert len(set(exprs)) == 1, row
        assert all(a == b and hash(a) == hash(b) for a in exprs for b in exprs)
    both = vespera.parse("0 0 13 * fri", day_fields="both")
    exprs = [vespera.parse(t) for t in DIFFERENT] + [both]
    assert len(set(exprs)) == len(exprs)
    assert vespera.parse("* * * * *") != "* * * * *"


def test_text_repr_pickle_and_copy_give_the_same_schedule():
    texts = [("*/15 9-17 * * mon-fri", {}), ("0 0 L-3 * *", {"last_day_offsets": True}),
             ("0 0 13 * fri", {"day_fields": "both"}), ("H H * * *", {"reader": "jenkins", "hash_key": "a"})]
    for text, options in texts:
        expr = vespera.parse(text, **options)
        for other in (eval(repr(expr), {"vespera": vespera}), pickle.loads(pickle.dumps(expr)),
                      copy.deepcopy(expr)):
            assert other == expr and str(other) == str(expr)
            assert type(other) is vespera.Expression
    assert repr(vespera.parse("0 0 13 * fri", day_fields="both")) == (
        "vespera.parse('0 0 0 13 * 5 *', day_fields='both')")


def test_help_names_the_package():
    assert "ParseError" in vespera.parse.__doc__ and "reader" in vespera.parse.__doc__
    for public in (vespera.Expression, vespera.Timetable, vespera.ParseError, vespera.Diagnosis):
        assert public.__module__ == "vespera"
