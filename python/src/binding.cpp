// vespera._vespera: the library at the Python edge. Everything here
// translates (datetimes and epoch seconds to moments and back, option names
// to ParseOptions, Results to exceptions); the schedules are the library's.
//
// Threads: every Expression operation used here is const, so Python threads
// may share an Expression freely. A Timetable is guarded by a shared mutex:
// reads take it shared, Add, Remove and Replace exclusively. Long calls
// release the GIL first and take the mutex after, and nothing waits for the
// GIL while holding the mutex, so the two locks never deadlock.
#include <Python.h>
#include <datetime.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vespera/crontab.hpp>
#include <vespera/describe.hpp>
#include <vespera/dialects.hpp>
#include <vespera/timetable.hpp>
#include <vespera/version.hpp>
#include <vespera/vespera.hpp>

namespace py = pybind11;

namespace {

using vespera::Expression;
using vespera::Moment;
using vespera::ParseOptions;
using vespera::Zone;

[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

std::string typeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// ---- Readers and options ------------------------------------------------------

// The named readers, by their Python names. The one place that maps them to
// the library's presets.
ParseOptions readerOptions(const std::string& reader, const std::optional<std::string>& hashKey,
                           bool needKey) {
  if (reader == "default") return ParseOptions::Default();
  if (reader == "quartz") return ParseOptions::Quartz();
  if (reader == "spring") return ParseOptions::Spring();
  if (reader == "jenkins") {
    if (needKey && !hashKey) raise(PyExc_TypeError, "the jenkins reader needs hash_key");
    return ParseOptions::Jenkins(hashKey.value_or(""));
  }
  raise(PyExc_ValueError, "unknown reader '" + reader + "' (default, quartz, spring or jenkins)");
}

// An option given by name, one of `choices`.
template <class Enum, std::size_t N>
void setChoice(Enum& out, const std::optional<std::string>& given, const char* option,
               const std::pair<const char*, Enum> (&choices)[N]) {
  if (!given) return;
  for (const auto& [name, value] : choices) {
    if (*given == name) {
      out = value;
      return;
    }
  }
  std::string names;
  for (const auto& [name, value] : choices)
    names += (names.empty() ? "" : ", ") + std::string(name);
  raise(PyExc_ValueError, std::string("unknown ") + option + " '" + *given + "' (" + names + ")");
}

using vespera::DayFields;
using vespera::FieldCount;
using vespera::SixFields;
using vespera::WeekdayNumbers;
constexpr std::pair<const char*, SixFields> kSixFields[] = {
    {"five_plus_year", SixFields::fivePlusYear}, {"seconds_first", SixFields::secondsFirst}};
constexpr std::pair<const char*, DayFields> kDayFields[] = {
    {"either", DayFields::either},
    {"both", DayFields::both},
    {"exactly_one_question_mark", DayFields::exactlyOneQuestionMark}};
constexpr std::pair<const char*, WeekdayNumbers> kWeekdayNumbers[] = {
    {"sunday_zero", WeekdayNumbers::sundayZero},
    {"zero_to_seven", WeekdayNumbers::zeroToSeven},
    {"monday_one", WeekdayNumbers::mondayOne},
    {"sunday_one", WeekdayNumbers::sundayOne}};
constexpr std::pair<const char*, FieldCount> kFieldCount[] = {
    {"five_to_seven", FieldCount::fiveToSeven},
    {"five", FieldCount::five},
    {"six", FieldCount::six},
    {"six_or_seven", FieldCount::sixOrSeven}};

// The options of a reader with the ones given by keyword set over them; None
// keeps the reader's own.
struct OptionArgs {
  std::string reader = "default";
  std::optional<std::string> sixFields, dayFields, hashKey, weekdayNumbers, fieldCount;
  std::optional<bool> wrappingRanges, lastDayOffsets, hashedKeywords, weekdayListLimits;
  std::optional<bool> lastDayOffsetWorkdays, midnightKeyword;

  ParseOptions resolve() const {
    ParseOptions o = readerOptions(reader, hashKey, true);
    setChoice(o.sixFields, sixFields, "six_fields", kSixFields);
    setChoice(o.dayFields, dayFields, "day_fields", kDayFields);
    setChoice(o.weekdayNumbers, weekdayNumbers, "weekday_numbers", kWeekdayNumbers);
    setChoice(o.fieldCount, fieldCount, "field_count", kFieldCount);
    if (hashKey) o.hashKey = hashKey;
    if (wrappingRanges) o.wrappingRanges = *wrappingRanges;
    if (lastDayOffsets) o.lastDayOffsets = *lastDayOffsets;
    if (hashedKeywords) o.hashedKeywords = *hashedKeywords;
    if (weekdayListLimits) o.weekdayListLimits = *weekdayListLimits;
    if (lastDayOffsetWorkdays) o.lastDayOffsetWorkdays = *lastDayOffsetWorkdays;
    if (midnightKeyword) o.midnightKeyword = *midnightKeyword;
    return o;
  }
};

using OptionTuple =
    std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
               std::optional<std::string>, std::optional<bool>, std::optional<bool>,
               std::optional<std::string>, std::optional<bool>, std::optional<bool>,
               std::optional<bool>, std::optional<bool>>;

// The options of vespera.parse and vespera.diagnose, in their order: six_fields,
// day_fields, hash_key, weekday_numbers, wrapping_ranges, last_day_offsets,
// field_count, hashed_keywords, weekday_list_limits, last_day_offset_workdays,
// midnight_keyword.
ParseOptions optionsOf(const std::string& reader, const OptionTuple& o) {
  OptionArgs a;
  a.reader = reader;
  std::tie(a.sixFields, a.dayFields, a.hashKey, a.weekdayNumbers, a.wrappingRanges,
           a.lastDayOffsets, a.fieldCount, a.hashedKeywords, a.weekdayListLimits,
           a.lastDayOffsetWorkdays, a.midnightKeyword) = o;
  return a.resolve();
}

// ---- Errors -------------------------------------------------------------------

py::object errorsModule() { return py::module_::import("vespera._types"); }

// The Python name of a diagnostic's kind. No default: a new kind fails the
// build here until it has a name.
const char* kindName(vespera::DiagnosticKind kind) {
  using K = vespera::DiagnosticKind;
  switch (kind) {
    case K::error:
      return "error";
    case K::neverFires:
      return "never_fires";
    case K::leapYearsOnly:
      return "leap_years_only";
    case K::daysEither:
      return "days_either";
    case K::sixFieldsYear:
      return "six_fields_year";
    case K::weekdayNumbers:
      return "weekday_numbers";
    case K::weekdaySteps:
      return "weekday_steps";
    case K::ignored:
      return "ignored";
    case K::nthWeekdayList:
      return "nth_weekday_list";
    case K::keywordInText:
      return "keyword_in_text";
  }
  return "unknown";
}

// The Python name of a crontab line's kind; as kindName, no default.
const char* entryKindName(vespera::CrontabEntryKind kind) {
  using K = vespera::CrontabEntryKind;
  switch (kind) {
    case K::blank:
      return "blank";
    case K::comment:
      return "comment";
    case K::environment:
      return "environment";
    case K::job:
      return "job";
  }
  return "unknown";
}

// A diagnostic as the tuple vespera._types.Diagnostic is made from.
py::tuple diagnosticTuple(const vespera::Diagnostic& d) {
  py::object field = py::none(), index = py::none();
  if (d.fieldIndex >= 0) {
    field = py::str(std::string(d.fieldName));
    index = py::int_(d.fieldIndex);
  }
  return py::make_tuple(kindName(d.kind), d.message, field, index,
                        py::make_tuple(d.span.begin, d.span.end));
}

// Raises vespera.ParseError for a text that ParseWith rejects, with the
// field and span Diagnose finds.
[[noreturn]] void raiseParseError(std::string_view text, const ParseOptions& options,
                                  const std::string& message) {
  vespera::Diagnosis d = vespera::Diagnose(text, options);
  py::tuple t = d.error ? diagnosticTuple(*d.error)
                        : py::make_tuple("error", message, py::none(), py::none(),
                                         py::make_tuple(0, text.size()));
  py::object error = errorsModule().attr("ParseError")(t[1], t[2], t[3], t[4]);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

Expression parseOrRaise(std::string_view text, const ParseOptions& options) {
  vespera::Result<Expression> parsed = vespera::ParseWith(text, options);
  if (!parsed) raiseParseError(text, options, parsed.error());
  return std::move(*parsed);
}

// ---- Zones --------------------------------------------------------------------

// Python objects the binding keeps for the life of the process: never freed,
// so that nothing is released after the interpreter has gone.
struct Globals {
  PyObject* zoneInfoType = nullptr;
  // Zones of the tzinfo objects seen, and ZoneInfo objects for zone names;
  // each holds a reference to its key. Read and filled under the GIL.
  std::unordered_map<PyObject*, Zone> zones;
  std::unordered_map<std::string, PyObject*> zoneInfos;
  std::unordered_map<std::string, Zone> named;
  Zone lastNamed;
  PyObject* lastNamedInfo = nullptr;
};
Globals& globals() {
  static Globals* g = new Globals();
  return *g;
}

PyObject* zoneInfoType() {
  Globals& g = globals();
  if (g.zoneInfoType == nullptr)
    g.zoneInfoType = py::object(py::module_::import("zoneinfo").attr("ZoneInfo")).release().ptr();
  return g.zoneInfoType;
}

// A zone by name, loaded once: a name is looked up again on every call that
// gives tz= as text.
Zone namedZone(const std::string& name) {
  std::unordered_map<std::string, Zone>& named = globals().named;
  if (auto it = named.find(name); it != named.end()) return it->second;
  vespera::Result<Zone> zone = Zone::Named(name);
  if (!zone) raise(PyExc_ValueError, zone.error());
  if (named.size() >= 1024) named.clear();
  return named.emplace(name, *zone).first->second;
}

// The zone of a tzinfo: a zoneinfo.ZoneInfo by its key, datetime.timezone as
// UTC or a fixed offset. Any other tzinfo cannot be read exactly.
Zone zoneOfTzinfo(py::handle tzinfo) {
  Globals& g = globals();
  if (auto it = g.zones.find(tzinfo.ptr()); it != g.zones.end()) return it->second;
  Zone zone;
  if (PyObject_IsInstance(tzinfo.ptr(), zoneInfoType()) == 1) {
    py::object key = tzinfo.attr("key");
    if (key.is_none())
      raise(PyExc_ValueError,
            "a zoneinfo.ZoneInfo without a key (from a file) names no zone vespera can load");
    zone = namedZone(key.cast<std::string>());
  } else if (Py_IS_TYPE(tzinfo.ptr(), Py_TYPE(PyDateTime_TimeZone_UTC))) {
    py::object delta = tzinfo.attr("utcoffset")(py::none());
    const int64_t days = PyDateTime_DELTA_GET_DAYS(delta.ptr());
    const int64_t seconds = PyDateTime_DELTA_GET_SECONDS(delta.ptr());
    if (PyDateTime_DELTA_GET_MICROSECONDS(delta.ptr()) != 0)
      raise(PyExc_ValueError, "a zone offset with a fraction of a second");
    if (days * 86400 + seconds != 0) {
      vespera::Result<Zone> fixed = Zone::Fixed(days * 86400 + seconds);
      if (!fixed) raise(PyExc_ValueError, fixed.error());
      zone = *fixed;
    }
  } else {
    raise(PyExc_TypeError, "unsupported tzinfo " + typeName(tzinfo) +
                               ": use zoneinfo.ZoneInfo or datetime.timezone");
  }
  if (g.zones.size() >= 1024) {
    for (auto& [object, unused] : g.zones) Py_DECREF(object);
    g.zones.clear();
  }
  Py_INCREF(tzinfo.ptr());
  g.zones.emplace(tzinfo.ptr(), zone);
  return zone;
}

// The zoneinfo.ZoneInfo of a zone name, as ZoneInfo(name) gives it.
py::object zoneInfoNamed(const std::string& name) {
  Globals& g = globals();
  if (auto it = g.zoneInfos.find(name); it != g.zoneInfos.end())
    return py::reinterpret_borrow<py::object>(it->second);
  py::object info = py::reinterpret_borrow<py::object>(zoneInfoType())(name);
  g.zoneInfos.emplace(name, info.inc_ref().ptr());
  return info;
}

// A tzinfo for a zone: ZoneInfo for a named zone, datetime.timezone otherwise.
py::object tzinfoOfZone(const Zone& zone) {
  if (zone.IsNamed()) {
    // Firings come in runs of one zone: the last one's needs no name.
    Globals& g = globals();
    if (g.lastNamedInfo == nullptr || !(zone == g.lastNamed)) {
      g.lastNamedInfo = zoneInfoNamed(zone.Name()).ptr();  // kept by zoneInfos
      g.lastNamed = zone;
    }
    return py::reinterpret_borrow<py::object>(g.lastNamedInfo);
  }
  if (zone.IsUTC()) return py::reinterpret_borrow<py::object>(PyDateTime_TimeZone_UTC);
  py::object delta = py::reinterpret_steal<py::object>(
      PyDelta_FromDSU(0, static_cast<int>(zone.FixedOffset()), 0));
  return py::reinterpret_steal<py::object>(PyTimeZone_FromOffset(delta.ptr()));
}

// A `tz=` argument: None, a zone name, or a tzinfo. With the tzinfo to give
// results in (None for epoch seconds).
struct ZoneArg {
  Zone zone;
  py::object tzinfo;  // null when not asked for
};
ZoneArg zoneArg(py::handle tz, bool wantTzinfo) {
  if (tz.is_none()) return {Zone(), wantTzinfo ? tzinfoOfZone(Zone()) : py::object()};
  if (PyUnicode_Check(tz.ptr())) {
    const std::string name = tz.cast<std::string>();
    Zone zone = namedZone(name);
    return {zone, wantTzinfo ? zoneInfoNamed(name) : py::object()};
  }
  if (PyTZInfo_Check(tz.ptr())) return {zoneOfTzinfo(tz), py::reinterpret_borrow<py::object>(tz)};
  raise(PyExc_TypeError, "tz must be a zone name, a tzinfo or None, not " + typeName(tz));
}

// ---- Moments in and out ---------------------------------------------------------

constexpr int64_t kDaysTo1970 = 719162;  // from 0001-01-01, proleptic Gregorian

// Days from 1970-01-01 to a civil date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A start or a moment to test, as the caller gave it: the moment, and how to
// give results back (a tzinfo for datetimes, none for epoch seconds).
struct Start {
  Moment moment;
  py::object tzinfo;  // null: results are epoch seconds
};

Start startOf(py::handle value, py::handle tz) {
  if (PyDateTime_Check(value.ptr())) {
    PyObject* dt = value.ptr();
    PyObject* own = reinterpret_cast<PyDateTime_DateTime*>(dt)->hastzinfo
                        ? reinterpret_cast<PyDateTime_DateTime*>(dt)->tzinfo
                        : Py_None;
    if (own == Py_None)
      raise(PyExc_ValueError, "naive datetime: give it a tzinfo, or give epoch seconds with tz=");
    const Zone ownZone = zoneOfTzinfo(own);
    const int64_t wall =
        daysFromCivil(PyDateTime_GET_YEAR(dt), PyDateTime_GET_MONTH(dt), PyDateTime_GET_DAY(dt)) *
            86400 +
        PyDateTime_DATE_GET_HOUR(dt) * 3600 + PyDateTime_DATE_GET_MINUTE(dt) * 60 +
        PyDateTime_DATE_GET_SECOND(dt);
    // Its offset as Python reads it, fold and skipped wall times included. A
    // fixed zone's is known without asking, and so is a named zone's more than
    // two days from any change: no zone's offsets differ by as much, so there
    // the wall time names one instant.
    int64_t offsetSeconds = ownZone.FixedOffset();
    int64_t offsetMicros = 0;
    bool known = !ownZone.IsNamed();
    if (!known) {
      const vespera::ZonePeriod p =
          vespera::zonePeriodAt(ownZone, wall - vespera::zonePeriodAt(ownZone, wall).offset);
      const int64_t instant = wall - p.offset;
      known = instant - p.begin > 2 * 86400 && p.end - instant > 2 * 86400;
      offsetSeconds = p.offset;
    }
    if (!known) {
      static PyObject* const kUtcoffset = PyUnicode_InternFromString("utcoffset");
      py::object offset =
          py::reinterpret_steal<py::object>(PyObject_CallMethodNoArgs(dt, kUtcoffset));
      if (!offset) throw py::error_already_set();
      offsetSeconds = int64_t{PyDateTime_DELTA_GET_DAYS(offset.ptr())} * 86400 +
                      PyDateTime_DELTA_GET_SECONDS(offset.ptr());
      offsetMicros = PyDateTime_DELTA_GET_MICROSECONDS(offset.ptr());
    }
    const int64_t nanos =
        int64_t{PyDateTime_DATE_GET_MICROSECOND(dt)} * 1000 + offsetMicros * -1000;
    if (tz.is_none())
      return {Moment(wall - offsetSeconds, nanos, ownZone),
              py::reinterpret_borrow<py::object>(own)};
    ZoneArg z = zoneArg(tz, true);
    return {Moment(wall - offsetSeconds, nanos, z.zone), z.tzinfo};
  }
  if (PyBool_Check(value.ptr()) || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())))
    raise(PyExc_TypeError,
          "expected an aware datetime or epoch seconds (int or float), not " + typeName(value));
  const Zone zone = zoneArg(tz, false).zone;
  if (PyLong_Check(value.ptr())) {
    int overflow = 0;
    const long long seconds = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) raise(PyExc_OverflowError, "epoch seconds out of range");
    return {Moment(seconds, 0, zone), py::object()};
  }
  const double t = PyFloat_AS_DOUBLE(value.ptr());
  if (!std::isfinite(t) || std::fabs(t) > 1e15)
    raise(PyExc_ValueError, "epoch seconds out of range");
  const double whole = std::floor(t);
  return {Moment(static_cast<int64_t>(whole), static_cast<int64_t>(std::llround((t - whole) * 1e9)),
                 zone),
          py::object()};
}

// The wall time and fold of a moment in its zone: fold 1 for the second pass
// of a repeated wall time, as zoneinfo reads it.
struct Wall {
  int64_t days, secondOfDay;
  int fold;
};
Wall wallOf(const Moment& m) {
  int64_t offset = 0;
  int fold = 0;
  const Zone& zone = m.zone();
  if (zone.IsFixed()) {
    offset = zone.FixedOffset();
  } else if (zone.IsNamed()) {
    const vespera::ZonePeriod p = vespera::zonePeriodAt(zone, m.seconds());
    offset = p.offset;
    if (p.begin != std::numeric_limits<int64_t>::min()) {
      const int64_t before = vespera::zonePeriodAt(zone, p.begin - 1).offset;
      fold = before > offset && m.seconds() - p.begin < before - offset ? 1 : 0;
    }
  }
  const int64_t local = m.seconds() + offset;
  const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  return {days, local - days * 86400, fold};
}

PyObject* datetimeOf(const Moment& m, PyObject* tzinfo) {
  const Wall w = wallOf(m);
  // Civil date from days since 1970-01-01.
  const int64_t z = w.days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  return PyDateTimeAPI->DateTime_FromDateAndTimeAndFold(
      static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
      static_cast<int>(w.secondOfDay / 3600), static_cast<int>(w.secondOfDay / 60 % 60),
      static_cast<int>(w.secondOfDay % 60), static_cast<int>(m.nanoseconds() / 1000), tzinfo,
      w.fold, PyDateTimeAPI->DateTimeType);
}

// A found moment as the caller gave the start: an aware datetime in the
// start's tzinfo, or whole epoch seconds.
py::object resultOf(const Moment& m, const py::object& tzinfo) {
  PyObject* out = tzinfo ? datetimeOf(m, tzinfo.ptr()) : PyLong_FromLongLong(m.seconds());
  if (out == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(out);
}

py::object resultOrNone(const Moment& m, const py::object& tzinfo) {
  return m ? resultOf(m, tzinfo) : py::none();
}

// ---- Expression ------------------------------------------------------------------

// The Python Expression: a parsed schedule that nothing changes after
// parsing, and the hash that agrees with SameSchedule, made on first use.
struct PyExpression {
  Expression expr;
  std::optional<Py_hash_t> hash;
};

Moment firstOf(const vespera::UpcomingRange& range) {
  auto it = range.begin();
  return it == std::default_sentinel ? Moment() : *it;
}

// Equal schedules fire at the same instants, so the first firings in UTC
// after a few fixed starts hash alike for them; a schedule that never fires
// has none.
Py_hash_t scheduleHash(const Expression& e) {
  uint64_t h = 1469598103934665603u;
  const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211u; };
  const Zone utc;
  std::vector<int64_t> starts = {0};
  for (int64_t month = 0; month < 12; ++month)  // the first of each month of 2024
    starts.push_back(daysFromCivil(2024, month + 1, 1) * 86400);
  for (int64_t start : starts) {
    mix(static_cast<uint64_t>(firstOf(e.Upcoming(Moment(start, 0, utc))).seconds()));
  }
  const auto out = static_cast<Py_hash_t>(h >> 1);
  return out == -1 ? -2 : out;
}

// The text and options that read back to the same schedule: the canonical
// text, with L-n allowed, and both day fields when the record says so.
ParseOptions canonicalOptions(bool bothDayFields) {
  ParseOptions o;
  o.lastDayOffsets = true;
  if (bothDayFields) o.dayFields = vespera::DayFields::both;
  return o;
}

std::string reprOf(const Expression& e) {
  const std::string text = e.ToString();
  std::string out = "vespera.parse(" + py::repr(py::str(text)).cast<std::string>();
  if (e.bothDayFields) out += ", day_fields='both'";
  if (text.find("L-") != std::string::npos) out += ", last_day_offsets=True";
  return out + ")";
}

// A lazy walk of one schedule, forwards or backwards, as a Python iterator.
template <class Range>
struct Walk {
  Range range;
  decltype(std::declval<const Range&>().begin()) it;
  py::object tzinfo;
  bool started = false;

  // The next result, or null at the end.
  PyObject* step() {
    if (!started) {
      it = range.begin();
      started = true;
    } else if (!(it == std::default_sentinel)) {
      ++it;
    }
    if (it == std::default_sentinel) return nullptr;
    return resultOf(*it, tzinfo).release().ptr();
  }
};
using UpcomingWalk = Walk<vespera::UpcomingRange>;
using PrecedingWalk = Walk<vespera::PrecedingRange>;

// ---- Expression's searches of one start -------------------------------------------

// Expression's methods of one start and tz=, with CPython's own argument
// parser: pybind11 takes a keyword argument at about 0.5 µs a call, more than
// the search itself.
using StartMethod = py::object (*)(const PyExpression&, py::handle, py::handle);

py::object nextOf(const PyExpression& self, py::handle start, py::handle tz) {
  Start s = startOf(start, tz);
  return resultOrNone(firstOf(self.expr.Upcoming(s.moment)), s.tzinfo);
}

py::object prevOf(const PyExpression& self, py::handle start, py::handle tz) {
  Start s = startOf(start, tz);
  return resultOrNone(self.expr.Prev(s.moment), s.tzinfo);
}

py::object matchesOf(const PyExpression& self, py::handle moment, py::handle tz) {
  return py::bool_(self.expr.Matches(startOf(moment, tz).moment));
}

py::object upcomingOf(const PyExpression& self, py::handle start, py::handle tz) {
  Start s = startOf(start, tz);
  return py::cast(UpcomingWalk{self.expr.Upcoming(s.moment), {}, s.tzinfo});
}

py::object precedingOf(const PyExpression& self, py::handle start, py::handle tz) {
  Start s = startOf(start, tz);
  return py::cast(PrecedingWalk{self.expr.Preceding(s.moment), {}, s.tzinfo});
}

template <StartMethod kBody, const char* kName, const char* kFirst>
PyObject* startMethod(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const std::string format = std::string("O|$O:") + kName;
  static const char* keywords[] = {kFirst, "tz", nullptr};
  PyObject* first = nullptr;
  PyObject* tz = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), const_cast<char**>(keywords),
                                   &first, &tz))
    return nullptr;
  try {
    return kBody(py::handle(self).cast<const PyExpression&>(), first, tz).release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

// Adds such a method to the class; `doc` opens with its signature, as
// CPython's own methods' do, for help() and inspect.
template <StartMethod kBody, const char* kName, const char* kFirst>
void defStart(py::handle cls, const char* doc) {
  static PyMethodDef def = {kName,
                            reinterpret_cast<PyCFunction>(
                                reinterpret_cast<void (*)()>(&startMethod<kBody, kName, kFirst>)),
                            METH_VARARGS | METH_KEYWORDS, doc};
  py::object method = py::reinterpret_steal<py::object>(
      PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &def));
  if (!method || PyObject_SetAttrString(cls.ptr(), kName, method.ptr()) != 0)
    throw py::error_already_set();
}

constexpr char kStart[] = "start";
constexpr char kMoment[] = "moment";

constexpr char kNextName[] = "next";
constexpr char kPrevName[] = "prev";
constexpr char kMatchesName[] = "matches";
constexpr char kUpcomingName[] = "upcoming";
constexpr char kPrecedingName[] = "preceding";

std::string describeOf(const Expression& e, const std::string& clock, py::handle zone) {
  vespera::DescribeOptions options;
  if (clock == "12h") {
    options.clock = vespera::Clock::twelveHour;
  } else if (clock != "24h") {
    raise(PyExc_ValueError, "unknown clock '" + clock + "' (24h or 12h)");
  }
  if (!zone.is_none()) options.zone = zoneArg(zone, false).zone;
  return vespera::Describe(e, options);
}

// ---- Timetable -------------------------------------------------------------------

// The Python Timetable: the library's, with the lock that lets Python threads
// share it, and a count of changes that ends walks begun before one.
struct PyTimetable {
  vespera::Timetable table;
  mutable std::shared_mutex mutex;
  std::atomic<uint64_t> changes{0};
};

// Entries' firings carry the entry's zone, so results are datetimes in a
// tzinfo made from it (or epoch seconds).
py::object firingResult(const Moment& m, bool asDatetime) {
  return resultOf(m, asDatetime ? tzinfoOfZone(m.zone()) : py::object());
}

PyTypeObject* firingType = nullptr;
PyTypeObject* missedType = nullptr;

PyTypeObject* structType(PyStructSequence_Desc* desc) {
  PyTypeObject* type = PyStructSequence_NewType(desc);
  if (type == nullptr) throw py::error_already_set();
  return type;
}

py::object firingOf(const vespera::Firing& f, bool asDatetime) {
  py::object moment = firingResult(f.moment, asDatetime);
  PyObject* out = PyStructSequence_New(firingType);
  if (out == nullptr) throw py::error_already_set();
  PyStructSequence_SET_ITEM(out, 0, PyLong_FromLongLong(f.id));
  PyStructSequence_SET_ITEM(out, 1, moment.release().ptr());
  return py::reinterpret_steal<py::object>(out);
}

py::list firingList(const std::vector<vespera::Firing>& firings, bool asDatetime) {
  py::list out(firings.size());
  for (std::size_t i = 0; i < firings.size(); ++i)
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                    firingOf(firings[i], asDatetime).release().ptr());
  return out;
}

struct TableEntryArgs {
  Expression expr;
  Zone zone;
};
TableEntryArgs entryArgs(py::handle schedule, py::handle tz) {
  Zone zone = zoneArg(tz, false).zone;
  if (py::isinstance<PyExpression>(schedule))
    return {schedule.cast<const PyExpression&>().expr, zone};
  if (!PyUnicode_Check(schedule.ptr()))
    raise(PyExc_TypeError,
          "schedule must be a str or a vespera.Expression, not " + typeName(schedule));
  return {parseOrRaise(schedule.cast<std::string>(), ParseOptions::Default()), zone};
}

// Runs a change of the table without the GIL, under the exclusive lock.
void change(PyTimetable& t, const std::function<vespera::Result<int64_t>()>& f) {
  vespera::Result<int64_t> result = int64_t{0};
  {
    py::gil_scoped_release nogil;
    std::unique_lock lock(t.mutex);
    result = f();
    if (result) ++t.changes;
  }
  if (!result) {
    const std::string& m = result.error();
    raise(m.starts_with("no entry") ? PyExc_KeyError : PyExc_ValueError, m);
  }
}

// The entries as tuples (id, Expression, tzinfo), in id order.
py::list entryList(const PyTimetable& t) {
  std::vector<vespera::TimetableEntry> entries;
  {
    py::gil_scoped_release nogil;
    std::shared_lock lock(t.mutex);
    entries = t.table.Entries();
  }
  py::list out(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    vespera::TimetableEntry& e = entries[i];
    out[i] = py::make_tuple(e.id, PyExpression{std::move(e.expression), std::nullopt},
                            tzinfoOfZone(e.zone));
  }
  return out;
}

// A walk of the whole table's firings.
struct TableWalk {
  py::object owner;  // the PyTimetable, kept alive
  PyTimetable* table;
  uint64_t changes;
  Moment from;
  bool asDatetime;
  std::optional<vespera::detail::FiringIterator> it;

  PyObject* step() {
    if (table->changes.load() != changes)
      raise(PyExc_RuntimeError, "timetable changed during iteration");
    std::shared_lock lock(table->mutex);
    if (!it) {
      it.emplace(table->table.Upcoming(from).begin());
    } else if (!(*it == std::default_sentinel)) {
      ++*it;
    }
    if (*it == std::default_sentinel) return nullptr;
    vespera::Firing f = **it;
    lock.unlock();
    return firingOf(f, asDatetime).release().ptr();
  }
};

// Binds a walk as a Python iterator. A for loop calls the type's
// tp_iternext slot directly, so that slot goes straight to the walk's step:
// pybind11's dispatch of __next__ costs more than a step and its datetime
// together. __next__ stays for explicit calls.
template <class W>
void bindWalk(py::module_& m, const char* name) {
  py::class_<W> type(m, name, py::module_local());
  type.def("__iter__", [](py::object self) { return self; });
  type.def("__next__", [](W& self) {
    PyObject* out = self.step();
    if (out == nullptr) throw py::stop_iteration();
    return py::reinterpret_steal<py::object>(out);
  });
  auto* slots = reinterpret_cast<PyTypeObject*>(type.ptr());
  slots->tp_iternext = [](PyObject* self) -> PyObject* {
    try {
      return py::handle(self).cast<W&>().step();
    } catch (py::error_already_set& e) {
      e.restore();
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
  };
  PyType_Modified(slots);
}

}  // namespace

PYBIND11_MODULE(_vespera, m) {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  m.doc() = "The vespera library's binding; import vespera instead.";
  m.attr("__version__") = VESPERA_VERSION_STRING;

  static PyStructSequence_Field firingFields[] = {
      {"id", "the entry's id"},
      {"moment", "when it fires: an aware datetime in the entry's zone, or epoch seconds"},
      {nullptr, nullptr}};
  static PyStructSequence_Field missedFields[] = {
      {"id", "the entry's id"},
      {"count", "how often it fired in the window"},
      {"latest", "the latest of those moments, in the entry's zone"},
      {nullptr, nullptr}};
  static PyStructSequence_Desc firingDesc = {
      "vespera.Firing", "One firing of one entry of a Timetable.", firingFields, 2};
  static PyStructSequence_Desc missedDesc = {
      "vespera.MissedRuns",
      "What one entry of a Timetable fired over a window: how often and when last.", missedFields,
      3};
  firingType = structType(&firingDesc);
  missedType = structType(&missedDesc);
  m.attr("Firing") = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(firingType));
  m.attr("MissedRuns") =
      py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(missedType));

  bindWalk<UpcomingWalk>(m, "_UpcomingIterator");
  bindWalk<PrecedingWalk>(m, "_PrecedingIterator");
  bindWalk<TableWalk>(m, "_TimetableIterator");

  m.def(
      "_parse",
      [](std::string_view text, const std::string& reader, const OptionTuple& o) {
        const ParseOptions options = optionsOf(reader, o);
        return PyExpression{parseOrRaise(text, options), std::nullopt};
      },
      py::arg("text"), py::arg("reader"), py::arg("options"));
  m.def(
      "_diagnose",
      [](std::string_view text, const std::string& reader, const OptionTuple& o) {
        const vespera::Diagnosis d = vespera::Diagnose(text, optionsOf(reader, o));
        py::list warnings;
        for (const vespera::Diagnostic& w : d.warnings) warnings.append(diagnosticTuple(w));
        return py::make_tuple(d.error ? py::object(diagnosticTuple(*d.error)) : py::none(),
                              warnings);
      },
      py::arg("text"), py::arg("reader"), py::arg("options"));

  m.def(
      "_parse_zoned",
      [](std::string_view text, const std::string& reader, const OptionTuple& o) {
        ParseOptions options = optionsOf(reader, o);
        options.zonePrefix = true;
        vespera::Result<vespera::ZonedExpression> parsed = vespera::ParseZoned(text, options);
        if (!parsed) raiseParseError(text, options, parsed.error());
        py::object tz = parsed->zone ? tzinfoOfZone(*parsed->zone) : py::object(py::none());
        return py::make_tuple(PyExpression{std::move(parsed->expression), std::nullopt}, tz);
      },
      py::arg("text"), py::arg("reader"), py::arg("options"));
  m.def(
      "_read_crontab",
      [](std::string_view text, bool system, bool zonePrefix) {
        vespera::Crontab tab;
        {
          py::gil_scoped_release nogil;
          tab = vespera::ReadCrontab(text, {.format = system ? vespera::CrontabFormat::system
                                                             : vespera::CrontabFormat::user,
                                            .zonePrefix = zonePrefix});
        }
        // Entries as the tuples vespera._types.CrontabEntry is made from:
        // kind, line, text, name, value, schedule, tzinfo, user, command, input.
        const auto str = [](std::string_view v) { return py::str(v.data(), v.size()); };
        py::list entries, errors;
        for (const vespera::CrontabEntry& e : tab.entries) {
          py::object schedule = e.schedule ? py::cast(PyExpression{*e.schedule, std::nullopt})
                                           : py::object(py::none());
          py::object tz = e.zone ? tzinfoOfZone(*e.zone) : py::object(py::none());
          entries.append(py::make_tuple(entryKindName(e.kind), e.line, str(e.text), str(e.name),
                                        str(e.value), schedule, tz, str(e.user), str(e.command),
                                        str(e.input)));
        }
        for (const vespera::CrontabError& e : tab.errors)
          errors.append(
              py::make_tuple(e.line, e.text, e.message, py::make_tuple(e.span.begin, e.span.end)));
        return py::make_tuple(entries, errors);
      },
      py::arg("text"), py::arg("system"), py::arg("zone_prefix"));

  py::class_<PyExpression> expression(m, "Expression",
                                      R"(A parsed schedule; make one with vespera.parse.

It is immutable: every operation may run on many threads at once. Starts
are aware datetimes (results come back in the start's tzinfo) or epoch
seconds (results are whole epoch seconds, read in the zone tz= names,
UTC by default).)");
  // The searches of one start are added below, by defStart.
  expression
      .def(
          "next_n",
          [](const PyExpression& self, py::handle start, py::ssize_t n, py::handle tz) {
            if (n < 0) raise(PyExc_ValueError, "n must not be negative");
            Start s = startOf(start, tz);
            std::vector<Moment> found;
            {
              std::optional<py::gil_scoped_release> nogil;
              if (n > 64) nogil.emplace();
              auto range = self.expr.Upcoming(s.moment);
              for (auto it = range.begin();
                   static_cast<py::ssize_t>(found.size()) < n && !(it == std::default_sentinel);
                   ++it)
                found.push_back(*it);
            }
            py::list out(found.size());
            for (std::size_t i = 0; i < found.size(); ++i)
              PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                              resultOf(found[i], s.tzinfo).release().ptr());
            return out;
          },
          py::arg("start"), py::arg("n"), py::kw_only(), py::arg("tz") = py::none(),
          R"(The first n moments after start, as a list; shorter when the years run out.

    >>> vespera.parse("*/15 * * * *").next_n(0, 2)
    [900, 1800])")
      .def(
          "describe",
          [](const PyExpression& self, const std::string& clock, py::handle zone) {
            return describeOf(self.expr, clock, zone);
          },
          py::kw_only(), py::arg("clock") = "24h", py::arg("zone") = py::none(),
          R"(The schedule in English words; clock is "24h" or "12h", zone a name or tzinfo to mention.

    >>> vespera.parse("*/15 9-17 * * mon-fri").describe()
    'Every 15 minutes from 09:00 through 17:45, Monday through Friday')")
      .def(
          "format",
          [](const PyExpression& self, const std::string& reader) {
            vespera::Result<std::string> text =
                vespera::Format(self.expr, readerOptions(reader, std::nullopt, false));
            if (!text) raise(PyExc_ValueError, text.error());
            return *text;
          },
          py::arg("reader") = "default",
          R"(The text of the schedule for another reader; ValueError when that reader cannot say it.

    >>> vespera.parse("0 9 * * 1-5").format("quartz")
    '0 0 9 ? * 2-6')")
      .def("__str__", [](const PyExpression& self) { return self.expr.ToString(); })
      .def("__repr__", [](const PyExpression& self) { return reprOf(self.expr); })
      .def(
          "__eq__",
          [](const PyExpression& self, py::handle other) -> py::object {
            if (!py::isinstance<PyExpression>(other))
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(
                vespera::SameSchedule(self.expr, other.cast<const PyExpression&>().expr));
          },
          py::is_operator())
      .def("__hash__",
           [](PyExpression& self) {
             if (!self.hash) self.hash = scheduleHash(self.expr);
             return *self.hash;
           })
      .def(py::pickle(
          [](const PyExpression& self) {
            return py::make_tuple(self.expr.ToString(), self.expr.bothDayFields);
          },
          [](const py::tuple& state) {
            if (state.size() != 2) raise(PyExc_ValueError, "not a pickled vespera.Expression");
            return PyExpression{
                parseOrRaise(state[0].cast<std::string>(), canonicalOptions(state[1].cast<bool>())),
                std::nullopt};
          }));

  defStart<&nextOf, kNextName, kStart>(expression,
                                       "next($self, start, *, tz=None)\n--\n\n"
                                       R"(The first moment after start, or None when none is left.

    >>> vespera.parse("0 12 * * *").next(datetime(2021, 4, 30, 12, tzinfo=timezone.utc))
    datetime.datetime(2021, 5, 1, 12, 0, tzinfo=datetime.timezone.utc))");
  defStart<&prevOf, kPrevName, kStart>(
      expression,
      "prev($self, start, *, tz=None)\n--\n\n"
      R"(The latest moment before start, or None when there is none.

    >>> vespera.parse("0 12 * * *").prev(1619784000)  # 2021-04-30T12:00:00Z
    1619697600)");
  defStart<&matchesOf, kMatchesName, kMoment>(
      expression,
      "matches($self, moment, *, tz=None)\n--\n\n"
      R"(Whether the whole second of moment is one of the schedule's moments.

    >>> vespera.parse("*/15 9-17 * * mon-fri").matches(1622542500)  # Tue 10:15Z
    True)");
  defStart<&upcomingOf, kUpcomingName, kStart>(
      expression,
      "upcoming($self, start, *, tz=None)\n--\n\n"
      R"(The moments after start, lazily and strictly increasing; ends when the years run out.

    >>> it = vespera.parse("0 * * * *").upcoming(0)
    >>> next(it), next(it)
    (3600, 7200))");
  defStart<&precedingOf, kPrecedingName, kStart>(expression,
                                                 "preceding($self, start, *, tz=None)\n--\n\n"
                                                 R"(The moments before start, lazily, latest first.

    >>> it = vespera.parse("0 * * * *").preceding(7200)
    >>> next(it), next(it)
    (3600, 0))");

  py::class_<PyTimetable>(m, "Timetable",
                          R"(Many schedules at once, each an entry of an id, a schedule and a zone.

It answers what a job runner asks of all entries together: what fires
next, what is due in a window, what was missed. Python threads may share
one: reads run side by side, changes one at a time.)")
      .def(py::init<>())
      .def(
          "add",
          [](PyTimetable& self, int64_t id, py::handle schedule, py::handle tz) {
            TableEntryArgs a = entryArgs(schedule, tz);
            change(self, [&] { return self.table.Add(id, std::move(a.expr), a.zone); });
          },
          py::arg("id"), py::arg("schedule"), py::arg("tz") = py::none(),
          "Adds an entry: schedule is a text or an Expression, tz a zone name or tzinfo (UTC by "
          "default).")
      .def(
          "remove",
          [](PyTimetable& self, int64_t id) {
            change(self, [&] { return self.table.Remove(id); });
          },
          py::arg("id"), "Removes an entry; KeyError for an id it lacks.")
      .def(
          "replace",
          [](PyTimetable& self, int64_t id, py::handle schedule, py::handle tz) {
            TableEntryArgs a = entryArgs(schedule, tz);
            change(self, [&] { return self.table.Replace(id, std::move(a.expr), a.zone); });
          },
          py::arg("id"), py::arg("schedule"), py::arg("tz") = py::none(),
          "Gives an entry a new schedule and zone; KeyError for an unknown id.")
      .def(
          "entries", [](const PyTimetable& self) { return entryList(self); },
          "Every entry as a tuple (id, Expression, tzinfo), in id order: what add was given.")
      .def(py::pickle([](const PyTimetable& self) { return entryList(self); },
                      [](const py::list& state) {
                        auto t = std::make_unique<PyTimetable>();
                        for (py::handle item : state) {
                          const py::tuple entry = item.cast<py::tuple>();
                          if (entry.size() != 3)
                            raise(PyExc_ValueError, "not a pickled vespera.Timetable");
                          TableEntryArgs a = entryArgs(entry[1], entry[2]);
                          const vespera::Result<int64_t> added =
                              t->table.Add(entry[0].cast<int64_t>(), std::move(a.expr), a.zone);
                          if (!added) raise(PyExc_ValueError, added.error());
                        }
                        return t;
                      }))
      .def("__len__",
           [](const PyTimetable& self) {
             std::shared_lock lock(self.mutex);
             return self.table.size();
           })
      .def("__contains__",
           [](const PyTimetable& self, py::handle id) {
             if (!PyLong_Check(id.ptr())) return false;
             std::shared_lock lock(self.mutex);
             return self.table.Contains(id.cast<int64_t>());
           })
      .def(
          "upcoming",
          [](py::object self, py::handle after, py::handle tz) {
            auto& t = self.cast<PyTimetable&>();
            Start s = startOf(after, tz);
            return TableWalk{self, &t, t.changes.load(), s.moment, bool(s.tzinfo), std::nullopt};
          },
          py::arg("after"), py::kw_only(), py::arg("tz") = py::none(),
          "Every firing after `after`, lazily, in time order, equal instants in id order.\n"
          "A change to the table ends the walk with RuntimeError.")
      .def(
          "due",
          [](const PyTimetable& self, py::handle after, py::handle up_to, py::handle tz) {
            Start a = startOf(after, tz), b = startOf(up_to, tz);
            std::vector<vespera::Firing> firings;
            {
              py::gil_scoped_release nogil;
              std::shared_lock lock(self.mutex);
              firings = self.table.Due(a.moment, b.moment);
            }
            return firingList(firings, bool(a.tzinfo));
          },
          py::arg("after"), py::arg("up_to"), py::kw_only(), py::arg("tz") = py::none(),
          "Every firing in (after, up_to], as a list of Firing in time order.")
      .def(
          "next_fire",
          [](const PyTimetable& self, py::handle after, py::handle tz) {
            Start s = startOf(after, tz);
            Moment found;
            {
              py::gil_scoped_release nogil;
              std::shared_lock lock(self.mutex);
              found = self.table.NextFire(s.moment);
            }
            return found ? firingResult(found, bool(s.tzinfo)) : py::object(py::none());
          },
          py::arg("after"), py::kw_only(), py::arg("tz") = py::none(),
          "The first moment any entry fires after `after`, or None.")
      .def(
          "missed",
          [](const PyTimetable& self, py::handle last_run, py::handle now, py::handle tz) {
            Start a = startOf(last_run, tz), b = startOf(now, tz);
            std::vector<vespera::MissedRuns> missed;
            {
              py::gil_scoped_release nogil;
              std::shared_lock lock(self.mutex);
              missed = self.table.Missed(a.moment, b.moment);
            }
            py::list out(missed.size());
            for (std::size_t i = 0; i < missed.size(); ++i) {
              py::object latest = firingResult(missed[i].latest, bool(a.tzinfo));
              PyObject* item = PyStructSequence_New(missedType);
              if (item == nullptr) throw py::error_already_set();
              PyStructSequence_SET_ITEM(item, 0, PyLong_FromLongLong(missed[i].id));
              PyStructSequence_SET_ITEM(item, 1, PyLong_FromLongLong(missed[i].count));
              PyStructSequence_SET_ITEM(item, 2, latest.release().ptr());
              PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), item);
            }
            return out;
          },
          py::arg("last_run"), py::arg("now"), py::kw_only(), py::arg("tz") = py::none(),
          "For each entry that fired in (last_run, now], in id order: a MissedRuns of how often "
          "and when last.");
}
