// ParseWith, Diagnose, SameSchedule and Expression::ToString.
#include <vespera/dialects.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/civil.hpp"
#include "parse/parse.hpp"
#include "search/days.hpp"

namespace vespera {

Result<Expression> ParseWith(std::string_view text, const ParseOptions& options) {
  // As in parse: allocation is the only thing that can throw.
  try {
    return parseExpression(text, false, options);
  } catch (...) {
    return Error{"out of memory"};
  }
}

// ---- Canonical text ----------------------------------------------------------

namespace {

void appendNumber(std::string& out, int64_t v) { out += std::to_string(v); }

// The entries of an ascending, non-empty value list of a field from min to
// max: one stepped entry when the values are three or more at one distance
// above 1 (*/s when they run from min to the end of the field), otherwise
// runs of three or more consecutive values as ranges and the other values
// one by one. Steps stay at most 59, which every field reads as a step count.
void appendValues(std::string& out, std::span<const int64_t> values, int64_t min, int64_t max) {
  const std::size_t n = values.size();
  if (n >= 3) {
    const int64_t step = values[1] - values[0];
    bool progression = step > 1 && step <= 59;
    for (std::size_t i = 2; progression && i < n; ++i)
      progression = values[i] - values[i - 1] == step;
    if (progression) {
      const bool toMax = values[n - 1] + step > max;
      if (toMax && values[0] == min) {
        out.append("*/");
        appendNumber(out, step);
        return;
      }
      appendNumber(out, values[0]);
      if (!toMax) {
        out.push_back('-');
        appendNumber(out, values[n - 1]);
      }
      out.push_back('/');
      appendNumber(out, step);
      return;
    }
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && values[j + 1] == values[j] + 1) ++j;
    if (!out.empty() && out.back() != ' ') out.push_back(',');
    if (j - i >= 2) {
      appendNumber(out, values[i]);
      out.push_back('-');
      appendNumber(out, values[j]);
    } else {
      for (std::size_t k = i; k <= j; ++k) {
        if (k > i) out.push_back(',');
        appendNumber(out, values[k]);
      }
    }
    i = j + 1;
  }
}

void appendField(std::string& out, const ValueList& list, const fieldDescriptor& desc) {
  if (list.size() == desc.defaultList.size()) {
    out.push_back('*');
  } else {
    appendValues(out, list.span(), desc.min, desc.max);
  }
}

// A field's further entries, after a comma unless it is the field's first.
void appendEntry(std::string& out, std::string_view entry) {
  if (!out.empty() && out.back() != ' ') out.push_back(',');
  out.append(entry);
}

// The text of the day-of-month field's restricting entries, as ToString
// writes them.
std::string dayOfMonthText(const Expression& e) {
  std::string out;
  const std::vector<int64_t> days = e.daysOfMonth.values();
  if (!days.empty()) appendValues(out, days, domDescriptor.min, domDescriptor.max);
  if (e.lastDayOfMonth) appendEntry(out, "L");
  if (e.lastWorkdayOfMonth) appendEntry(out, "LW");
  for (int64_t d : e.workdaysOfMonth.values()) appendEntry(out, std::to_string(d) + "W");
  for (int64_t d : e.lastDayOffsets.values()) appendEntry(out, "L-" + std::to_string(d));
  for (int64_t d : e.lastDayOffsetWorkdays.values())
    appendEntry(out, "L-" + std::to_string(d) + "W");
  return out;
}

// Weekday d (0 Sunday to 6) as a number of `numbers`.
int64_t weekdayNumber(int64_t d, WeekdayNumbers numbers) {
  switch (numbers) {
    case WeekdayNumbers::sundayOne:
      return d + 1;
    case WeekdayNumbers::mondayOne:
      return d == 0 ? 7 : d;
    case WeekdayNumbers::sundayZero:
    case WeekdayNumbers::zeroToSeven:
      break;
  }
  return d;
}

// The day-of-week field's restricting entries in `numbers`' numbering; a
// stepped entry runs to the end of that numbering's field, as it reads it.
std::string dayOfWeekText(const Expression& e, WeekdayNumbers numbers) {
  std::string out;
  std::vector<int64_t> weekdays;
  for (int64_t d : e.daysOfWeek.values()) weekdays.push_back(weekdayNumber(d, numbers));
  std::sort(weekdays.begin(), weekdays.end());
  const fieldDescriptor& desc = dowDescriptorFor(numbers);
  if (!weekdays.empty()) appendValues(out, weekdays, desc.min, desc.max);
  for (int64_t d : e.lastWeekDaysOfWeek.values()) {
    appendEntry(out, std::to_string(weekdayNumber(d, numbers)) + "L");
  }
  for (int64_t key : e.specificWeekDaysOfWeek.values()) {
    appendEntry(
        out, std::to_string(weekdayNumber(key % 7, numbers)) + "#" + std::to_string(key / 7 + 1));
  }
  return out;
}

}  // namespace

std::string Expression::ToString() const {
  std::string out;
  appendField(out, secondList, secondDescriptor);
  out.push_back(' ');
  appendField(out, minuteList, minuteDescriptor);
  out.push_back(' ');
  appendField(out, hourList, hourDescriptor);
  out.push_back(' ');
  out += daysOfMonthRestricted ? dayOfMonthText(*this) : "*";
  out.push_back(' ');
  appendField(out, monthList, monthDescriptor);
  out.push_back(' ');
  out += daysOfWeekRestricted ? dayOfWeekText(*this, WeekdayNumbers::sundayZero) : "*";
  out.push_back(' ');
  appendField(out, yearList, yearDescriptor);
  return out;
}

// ---- Text for another reader ------------------------------------------------

Result<std::string> Format(const Expression& e, const ParseOptions& options) {
  try {
    const bool hasSeconds = !(e.secondList.size() == 1 && e.secondList[0] == 0);
    const bool hasYears = e.yearList.size() != yearDescriptor.defaultList.size();
    const bool secondsFirst = options.sixFields == SixFields::secondsFirst;
    bool writeSeconds = false, writeYear = false;
    switch (options.fieldCount) {
      case FieldCount::fiveToSeven:
        // Five fields, or else all seven: six would be read two ways.
        writeSeconds = writeYear = hasSeconds || hasYears;
        break;
      case FieldCount::five:
        if (hasSeconds) return Error{"five fields cannot say seconds"};
        if (hasYears) return Error{"five fields cannot say a year"};
        break;
      case FieldCount::six:
        if (secondsFirst && hasYears) return Error{"six fields from the second cannot say a year"};
        if (!secondsFirst && hasSeconds) {
          return Error{"six fields with a year cannot say seconds"};
        }
        writeSeconds = secondsFirst;
        writeYear = !secondsFirst;
        break;
      case FieldCount::sixOrSeven:
        writeSeconds = secondsFirst || hasSeconds;
        writeYear = !secondsFirst || hasYears;
        break;
    }

    // Days that both fields restrict, in a reader that combines them
    // otherwise, may still be the days of one field alone, or of both
    // combined the reader's way: then that is what is written.
    const bool oneField = options.dayFields == DayFields::exactlyOneQuestionMark;
    Expression days = e;
    if (e.daysOfMonthRestricted && e.daysOfWeekRestricted) {
      const bool readerBoth = options.dayFields == DayFields::both;
      if (oneField || e.bothDayFields != readerBoth) {
        Expression monthDays = e, weekDays = e, combined = e;
        monthDays.daysOfWeekRestricted = false;
        weekDays.daysOfMonthRestricted = false;
        combined.bothDayFields = readerBoth;
        if (SameSchedule(monthDays, e)) {
          days = std::move(monthDays);
        } else if (SameSchedule(weekDays, e)) {
          days = std::move(weekDays);
        } else if (!oneField && SameSchedule(combined, e)) {
          days = std::move(combined);
        } else if (oneField) {
          return Error{
              "both day fields restrict the days; this reader needs one of them to be '?'"};
        } else if (e.bothDayFields) {
          return Error{
              "both day fields restrict the days and a day must match both; this reader "
              "takes a day that matches either"};
        } else {
          return Error{
              "both day fields restrict the days and a day matches either; this reader "
              "takes only a day that matches both"};
        }
      }
    }
    const bool dom = days.daysOfMonthRestricted, dow = days.daysOfWeekRestricted;
    if (!options.lastDayOffsets && dom &&
        (!e.lastDayOffsets.empty() || !e.lastDayOffsetWorkdays.empty())) {
      return Error{"this reader cannot say L-n, a day before the month's last day"};
    }

    std::string out;
    if (writeSeconds) {
      appendField(out, e.secondList, secondDescriptor);
      out.push_back(' ');
    }
    appendField(out, e.minuteList, minuteDescriptor);
    out.push_back(' ');
    appendField(out, e.hourList, hourDescriptor);
    out.push_back(' ');
    out += dom ? dayOfMonthText(days) : (oneField && dow ? "?" : "*");
    out.push_back(' ');
    appendField(out, e.monthList, monthDescriptor);
    out.push_back(' ');
    out += dow ? dayOfWeekText(days, options.weekdayNumbers) : (oneField ? "?" : "*");
    if (writeYear) {
      out.push_back(' ');
      appendField(out, e.yearList, yearDescriptor);
    }
    return out;
  } catch (...) {
    return Error{"out of memory"};
  }
}

// ---- What a schedule fires on ----------------------------------------------

namespace {

constexpr int64_t kFirstYear = 1970;
constexpr int64_t kYears = 130;

// The matching days of a month depend on its length and the weekday of its
// 1st alone: a kind (length - 28) * 7 + weekday, of 28.
constexpr std::size_t kMonthKinds = 28;
struct MonthKinds {
  std::array<uint8_t, kYears * 12> ofMonth{};         // by (year - 1970) * 12 + month - 1
  std::array<days::MonthSpan, kMonthKinds> sample{};  // a month of each kind
};
const MonthKinds& kinds() {
  static const MonthKinds table = [] {
    MonthKinds k;
    for (int64_t y = kFirstYear; y < kFirstYear + kYears; ++y) {
      for (int64_t m = 1; m <= 12; ++m) {
        const days::MonthSpan span = days::monthSpanOf(y, m);
        const int64_t kind = (span.length - 28) * 7 + civil::weekdayOfDays(span.first);
        k.ofMonth[static_cast<std::size_t>((y - kFirstYear) * 12 + m - 1)] =
            static_cast<uint8_t>(kind);
        k.sample[static_cast<std::size_t>(kind)] = span;
      }
    }
    return k;
  }();
  return table;
}

// The matching days (bit d for day d) of one expression in each listed month
// of the years 1970 to 2099; 0 for months and years it does not list.
class FiringDays {
 public:
  explicit FiringDays(const Expression& e) {
    for (int64_t y : e.yearList) {
      if (y >= kFirstYear && y < kFirstYear + kYears)
        years_[static_cast<std::size_t>(y - kFirstYear)] = true;
    }
    for (int64_t m : e.monthList) {
      if (m >= 1 && m <= 12) months_ |= 1u << m;
    }
    const MonthKinds& k = kinds();
    for (std::size_t kind = 0; kind < kMonthKinds; ++kind)
      days_[kind] = days::matchingDayBits(e, k.sample[kind]);
  }
  uint64_t at(int64_t year, int64_t month) const {
    const auto y = static_cast<std::size_t>(year - kFirstYear);
    if (!years_[y] || (months_ >> month & 1) == 0) return 0;
    return days_[kinds().ofMonth[y * 12 + static_cast<std::size_t>(month - 1)]];
  }

 private:
  std::array<bool, kYears> years_{};
  uint32_t months_ = 0;
  std::array<uint64_t, kMonthKinds> days_{};
};

}  // namespace

bool SameSchedule(const Expression& a, const Expression& b) {
  const FiringDays da(a), db(b);
  bool fires = false;
  for (int64_t y = kFirstYear; y < kFirstYear + kYears; ++y) {
    for (int64_t m = 1; m <= 12; ++m) {
      const uint64_t days = da.at(y, m);
      if (days != db.at(y, m)) return false;
      fires = fires || days != 0;
    }
  }
  // On the same days, they fire at the same moments if the clock lists
  // agree; without any day, neither fires at all.
  return !fires ||
         (a.secondList == b.secondList && a.minuteList == b.minuteList && a.hourList == b.hourList);
}

// ---- Diagnostics --------------------------------------------------------------

namespace {

// The text as the parse reads it, keywords replaced, with a way back to the
// bytes of the text as given.
class NormalizedText {
 public:
  NormalizedText(std::string_view original, const KeywordNormalizer& normalizer)
      : original_(original) {
    if (original.find('@') == std::string_view::npos) {
      text_ = original;
      return;
    }
    // As the normalizer: left to right, a keyword wherever it begins.
    std::size_t copiedFrom = 0;
    for (std::size_t i = 0; i < original.size();) {
      const KeywordReplacement* found = nullptr;
      for (const KeywordReplacement& k : normalizer.table()) {
        if (original.substr(i).starts_with(k.keyword)) found = &k;
      }
      if (found == nullptr) {
        ++i;
        continue;
      }
      copy(copiedFrom, i);
      pieces_.push_back({normalized_.size(), normalized_.size() + found->replacement.size(), i,
                         i + found->keyword.size(), true});
      normalized_.append(found->replacement);
      i += found->keyword.size();
      copiedFrom = i;
    }
    copy(copiedFrom, original.size());
    text_ = normalized_;
  }
  NormalizedText(const NormalizedText&) = delete;
  NormalizedText& operator=(const NormalizedText&) = delete;

  std::string_view text() const { return text_; }

  // Bytes [begin, end) of text() as bytes of the original: a byte of a
  // keyword's replacement stands for the whole keyword.
  TextSpan toOriginal(std::size_t begin, std::size_t end) const {
    if (pieces_.empty()) return {begin, end};
    const std::size_t b = originalBegin(begin);
    return {b, end == begin ? b : originalEnd(end)};
  }

 private:
  struct Piece {
    std::size_t normBegin, normEnd, origBegin, origEnd;
    bool keyword;
  };
  // The original byte where normalized byte p begins, and where the bytes
  // before normalized position p end.
  std::size_t originalBegin(std::size_t p) const {
    for (const Piece& c : pieces_) {
      if (p >= c.normBegin && p < c.normEnd)
        return c.keyword ? c.origBegin : c.origBegin + (p - c.normBegin);
    }
    return original_.size();
  }
  std::size_t originalEnd(std::size_t p) const {
    for (const Piece& c : pieces_) {
      if (p > c.normBegin && p <= c.normEnd)
        return c.keyword ? c.origEnd : c.origBegin + (p - c.normBegin);
    }
    return original_.size();
  }
  void copy(std::size_t from, std::size_t to) {
    if (from == to) return;
    pieces_.push_back({normalized_.size(), normalized_.size() + (to - from), from, to, false});
    normalized_.append(original_.substr(from, to - from));
  }

  std::string_view original_;
  std::string normalized_;
  std::string_view text_;
  std::vector<Piece> pieces_;
};

// The fields of a text, as fieldFinder finds them: runs of bytes other than
// tab, line feed, form feed, carriage return and space.
std::vector<TextSpan> fieldSpans(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  };
  std::vector<TextSpan> fields;
  for (std::size_t i = 0; i < text.size();) {
    if (blank(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && !blank(text[i])) ++i;
    fields.push_back({begin, i});
  }
  return fields;
}

// The entries of a field, as entryFinder finds them: runs of bytes other
// than the comma, as offsets in the field.
std::vector<TextSpan> entrySpans(std::string_view field) {
  std::vector<TextSpan> entries;
  for (std::size_t i = 0; i < field.size();) {
    if (field[i] == ',') {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < field.size() && field[i] != ',') ++i;
    entries.push_back({begin, i});
  }
  return entries;
}

// The descriptor of each field in use, as parseExpression assigns them.
std::vector<const fieldDescriptor*> fieldRoles(std::size_t fieldCount,
                                               const ParseOptions& options) {
  std::vector<const fieldDescriptor*> roles;
  if (fieldCount == 7 || (fieldCount == 6 && options.sixFields == SixFields::secondsFirst)) {
    roles.push_back(&secondDescriptor);
  }
  for (const fieldDescriptor* d :
       {&minuteDescriptor, &hourDescriptor, &domDescriptor, &monthDescriptor, &dowDescriptor}) {
    roles.push_back(d);
  }
  if (roles.size() < fieldCount) roles.push_back(&yearDescriptor);
  return roles;
}

std::size_t positionOf(const std::vector<const fieldDescriptor*>& roles,
                       const fieldDescriptor& desc) {
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == &desc) return i;
  }
  return roles.size();
}

// The error of field `field` alone, read with `desc`'s handler.
std::optional<Error> fieldError(std::string_view field, const fieldDescriptor& desc,
                                const FieldReading* reading) {
  Expression scratch;
  if (&desc == &domDescriptor) return domFieldHandler(scratch, field, reading);
  if (&desc == &dowDescriptor) return dowFieldHandler(scratch, field, reading);
  Result<ValueList> list = genericFieldHandler(field, desc, reading);
  if (list) return std::nullopt;
  return Error{list.error()};
}

// The entry of `field` that `message` is about, as offsets in the field: the
// first entry whose own classification fails with it (a step or a range),
// else the first whose own handling does (a syntax error); the whole field
// when none does (a field without entries).
TextSpan offendingEntry(std::string_view field, const fieldDescriptor& desc,
                        const FieldReading* reading, std::string_view message) {
  const std::vector<TextSpan> entries = entrySpans(field);
  const auto textOf = [&](const TextSpan& e) { return field.substr(e.begin, e.end - e.begin); };
  const fieldDescriptor& valuesDesc =
      &desc == &dowDescriptor ? dowDescriptorFor(reading != nullptr ? reading->weekdayNumbers
                                                                    : WeekdayNumbers::sundayZero)
                              : desc;
  for (const TextSpan& e : entries) {
    DirectiveList directives;
    const std::optional<Error> err = genericFieldParse(textOf(e), valuesDesc, directives, reading);
    if (err && err->message == message) return e;
  }
  for (const TextSpan& e : entries) {
    const std::optional<Error> err = fieldError(textOf(e), desc, reading);
    if (err && err->message == message) return e;
  }
  return {0, field.size()};
}

bool isWildcard(std::string_view entry) { return entry == "*" || entry == "?"; }

void diagnose(std::string_view original, const ParseOptions& options, Diagnosis& out) {
  const NormalizedText normalized(original, keywordNormalizerFor(options));
  const std::string_view text = normalized.text();
  const std::vector<TextSpan> fields = fieldSpans(text);
  const auto spanOf = [&](std::size_t first, std::size_t last) {
    return normalized.toOriginal(fields[first].begin, fields[last].end);
  };

  FieldFailure failure;
  Result<Expression> parsed = parseExpression(original, false, options, &failure);
  const OptionsReading readingOwner(options);
  const FieldReading* reading = readingOwner.get();

  if (!parsed) {
    Diagnostic d{DiagnosticKind::error, parsed.error(), -1, {}, {0, original.size()}};
    if (d.message == kOneQuestionMarkMessage) {
      const std::vector<const fieldDescriptor*> roles =
          fieldRoles(std::min<std::size_t>(fields.size(), 7), options);
      d.span = spanOf(positionOf(roles, domDescriptor), positionOf(roles, dowDescriptor));
    } else if (failure.desc != nullptr && failure.position < fields.size()) {
      const TextSpan field = fields[failure.position];
      std::string_view message = d.message;
      if (message.ends_with(kYearsNote)) message.remove_suffix(kYearsNote.size());
      const TextSpan entry = offendingEntry(text.substr(field.begin, field.end - field.begin),
                                            *failure.desc, reading, message);
      d.fieldIndex = static_cast<int>(failure.position);
      d.fieldName = failure.desc->name;
      d.span = normalized.toOriginal(field.begin + entry.begin, field.begin + entry.end);
    }
    out.error = std::move(d);
    return;
  }

  const Expression& expr = *parsed;
  const std::size_t fieldCount = std::min<std::size_t>(fields.size(), 7);
  const std::vector<const fieldDescriptor*> roles = fieldRoles(fieldCount, options);
  const std::size_t dom = positionOf(roles, domDescriptor);
  const std::size_t dow = positionOf(roles, dowDescriptor);
  const std::size_t lastDateField = fieldCount - 1;  // the year field, or else the day of week
  const auto warn = [&](DiagnosticKind kind, std::string message, TextSpan span, int field = -1,
                        std::string_view name = {}) {
    out.warnings.push_back(Diagnostic{kind, std::move(message), field, name, span});
  };

  // When it fires: from the matching days of every listed month.
  const FiringDays days(expr);
  bool fires = false, firesOutsideLeapYears = false, listsOtherYears = false;
  for (int64_t y : expr.yearList) {
    const bool leap = civil::isLeapYear(y);
    listsOtherYears = listsOtherYears || !leap;
    for (int64_t m = 1; m <= 12; ++m) {
      if (days.at(y, m) == 0) continue;
      fires = true;
      firesOutsideLeapYears = firesOutsideLeapYears || !leap;
    }
  }
  if (!fires) {
    warn(DiagnosticKind::neverFires,
         "never fires: no listed month of the listed years has a matching day",
         spanOf(dom, lastDateField));
  } else if (!firesOutsideLeapYears && listsOtherYears) {
    warn(DiagnosticKind::leapYearsOnly, "fires only in leap years", spanOf(dom, lastDateField));
  }

  if (options.dayFields == DayFields::either && expr.daysOfMonthRestricted &&
      expr.daysOfWeekRestricted) {
    warn(DiagnosticKind::daysEither,
         "both day fields restrict the days, so a day matches if either field names it",
         spanOf(dom, dow));
  }

  if (fields.size() == 6 && options.sixFields == SixFields::fivePlusYear) {
    ParseOptions secondsFirst = options;
    secondsFirst.sixFields = SixFields::secondsFirst;
    if (parseExpression(original, false, secondsFirst)) {
      warn(DiagnosticKind::sixFieldsYear,
           "six fields are read as minute, hour, day of month, month, day of week and year; "
           "a seconds-first reading would take them as second, minute, hour, day of month, month "
           "and day of week",
           spanOf(5, 5), 5, yearDescriptor.name);
    }
  }

  // The weekdays the day-of-week field names with another numbering, against
  // those it names here; a keyword alone names its own.
  if (dow < fieldCount && !isKeywordAlone(original, keywordNormalizerFor(options))) {
    const std::string_view field =
        text.substr(fields[dow].begin, fields[dow].end - fields[dow].begin);
    const WeekdayNumbers here = options.weekdayNumbers;
    const auto readsAlike = [&](WeekdayNumbers other) {
      const OptionsReading otherReading(options, other);
      Expression scratch;
      if (dowFieldHandler(scratch, field, otherReading.get())) return false;
      return scratch.daysOfWeekRestricted == expr.daysOfWeekRestricted &&
             scratch.daysOfWeek == expr.daysOfWeek &&
             scratch.lastWeekDaysOfWeek == expr.lastWeekDaysOfWeek &&
             scratch.specificWeekDaysOfWeek == expr.specificWeekDaysOfWeek;
    };
    const TextSpan span = spanOf(dow, dow);
    const int index = static_cast<int>(dow);
    if (here == WeekdayNumbers::sundayOne) {
      if (!readsAlike(WeekdayNumbers::sundayZero)) {
        warn(DiagnosticKind::weekdayNumbers,
             "weekday numbers here count Sunday as 1; a reader that counts Sunday as 0 reads "
             "each as the day after (names such as MON-FRI read alike in every reader)",
             span, index, dowDescriptor.name);
      }
    } else {
      if (!readsAlike(WeekdayNumbers::sundayOne)) {
        warn(DiagnosticKind::weekdayNumbers,
             "weekday numbers here count Monday as 1 and Sunday as 0 or 7; a reader that counts "
             "Sunday as 1 reads each as the day before (names such as MON-FRI read alike in "
             "every reader)",
             span, index, dowDescriptor.name);
      }
      // The numberings that agree on 1 to 6 differ on 7 and on where a
      // range or step over the week begins: the first that reads otherwise.
      static constexpr struct {
        WeekdayNumbers numbers;
        std::string_view there;
      } kOthers[] = {
          {WeekdayNumbers::zeroToSeven,
           "where 7 is a day of its own after Saturday: there 0-7 is every day, 5-7 Friday to "
           "Sunday and 5/2 Friday and Sunday"},
          {WeekdayNumbers::mondayOne,
           "where weekdays run from 1 (Monday) to 7: there */2 begins on Monday and 0-7 is every "
           "day"},
          {WeekdayNumbers::sundayZero,
           "where 7 is only another name for Sunday: there 0-7 is Sunday alone, 5-7 fails and "
           "5/2 is Friday alone"},
      };
      for (const auto& other : kOthers) {
        if (other.numbers == here || readsAlike(other.numbers)) continue;
        warn(DiagnosticKind::weekdaySteps,
             "a weekday range or step reads otherwise " + std::string(other.there), span, index,
             dowDescriptor.name);
        break;
      }
    }
  }

  if (fields.size() > 7) {
    warn(DiagnosticKind::ignored, "fields after the seventh are ignored",
         spanOf(7, fields.size() - 1));
  }
  std::string buffer;
  for (std::size_t p = 0; p < fieldCount; ++p) {
    if (roles[p] == &domDescriptor || roles[p] == &dowDescriptor) continue;
    const std::string_view field = text.substr(fields[p].begin, fields[p].end - fields[p].begin);
    const std::vector<TextSpan> entries = entrySpans(field);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      const TextSpan e = entries[i];
      if (!isWildcard(lowerEntry(field.substr(e.begin, e.end - e.begin), buffer))) continue;
      warn(DiagnosticKind::ignored, "entries after a wildcard are ignored",
           normalized.toOriginal(fields[p].begin + entries[i + 1].begin, fields[p].end),
           static_cast<int>(p), roles[p]->name);
      break;
    }
  }
}

}  // namespace

Diagnosis Diagnose(std::string_view text, const ParseOptions& options) {
  Diagnosis out;
  try {
    diagnose(text, options, out);
  } catch (...) {
    out.warnings.clear();
    out.error = Diagnostic{DiagnosticKind::error, "out of memory", -1, {}, {0, text.size()}};
  }
  return out;
}

}  // namespace vespera
