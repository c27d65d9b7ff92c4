// Diagnose: where a text fails, and warnings about texts that parse.
#include <vespera/dialects.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/civil.hpp"
#include "base/quote.hpp"
#include "dialects/internal.hpp"
#include "dialects/zone_prefix.hpp"
#include "parse/parse.hpp"

namespace vespera {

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

  // The bytes of the first keyword replaced, if any.
  std::optional<TextSpan> firstKeyword() const {
    for (const Piece& c : pieces_) {
      if (c.keyword) return TextSpan{c.origBegin, c.origEnd};
    }
    return std::nullopt;
  }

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

// A keyword among other text is replaced where it stands, so the text reads
// otherwise than either part suggests: the warning says what it reads as.
std::optional<Diagnostic> keywordWarning(std::string_view original,
                                         const NormalizedText& normalized,
                                         const KeywordNormalizer& normalizer) {
  const std::optional<TextSpan> keyword = normalized.firstKeyword();
  if (!keyword || isKeywordAlone(original, normalizer)) return std::nullopt;
  std::string m(original.substr(keyword->begin, keyword->end - keyword->begin));
  m.append(" is not the whole text: it is replaced where it stands, and the text reads as ");
  base::appendQuoted(m, normalized.text());
  return Diagnostic{DiagnosticKind::keywordInText, std::move(m), -1, {}, *keyword};
}

void diagnose(std::string_view original, const ParseOptions& options, Diagnosis& out) {
  const KeywordNormalizer& normalizer = keywordNormalizerFor(options);
  const NormalizedText normalized(original, normalizer);
  const std::string_view text = normalized.text();
  const std::vector<TextSpan> fields = fieldSpans(text);
  const auto spanOf = [&](std::size_t first, std::size_t last) {
    return normalized.toOriginal(fields[first].begin, fields[last].end);
  };
  std::optional<Diagnostic> keyword = keywordWarning(original, normalized, normalizer);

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
    if (keyword) out.warnings.push_back(std::move(*keyword));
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
  const bool keywordAlone = isKeywordAlone(original, normalizer);
  if (dow < fieldCount && !keywordAlone) {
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

  if (options.weekdayListLimits && dow < fieldCount && !keywordAlone) {
    const std::string_view field =
        text.substr(fields[dow].begin, fields[dow].end - fields[dow].begin);
    const std::vector<TextSpan> entries = entrySpans(field);
    const bool nth = std::any_of(entries.begin(), entries.end(), [&](const TextSpan& e) {
      return field.substr(e.begin, e.end - e.begin).find('#') != std::string_view::npos;
    });
    if (nth && entries.size() > 1) {
      warn(DiagnosticKind::nthWeekdayList,
           "an nth weekday (d#n) listed with other days: here the nth weekday is added to those "
           "days, where Quartz fires on one nth weekday alone",
           spanOf(dow, dow), static_cast<int>(dow), dowDescriptor.name);
    }
  }

  if (keyword) out.warnings.push_back(std::move(*keyword));
}

}  // namespace

Diagnosis Diagnose(std::string_view text, const ParseOptions& options) {
  Diagnosis out;
  try {
    // A zone prefix: its zone is checked here, and the fields after it are
    // diagnosed with their spans moved to where they are in the text.
    const std::optional<ZonePrefix> prefix =
        options.zonePrefix ? findZonePrefix(text) : std::nullopt;
    if (!prefix) {
      diagnose(text, options, out);
      return out;
    }
    Result<Zone> zone = Zone::Named(
        std::string(text.substr(prefix->name.begin, prefix->name.end - prefix->name.begin)));
    if (!zone) {
      out.error = Diagnostic{DiagnosticKind::error, zone.error(), -1, {}, prefix->name};
      return out;
    }
    diagnose(text.substr(prefix->fieldsBegin), options, out);
    const auto move = [&](Diagnostic& d) {
      d.span = {d.span.begin + prefix->fieldsBegin, d.span.end + prefix->fieldsBegin};
    };
    if (out.error) move(*out.error);
    for (Diagnostic& d : out.warnings) move(d);
  } catch (...) {
    out.warnings.clear();
    out.error = Diagnostic{DiagnosticKind::error, "out of memory", -1, {}, {0, text.size()}};
  }
  return out;
}

}  // namespace vespera
