// Fuzzes ParseWith, Format and Diagnose. For any bytes: ParseWith with
// default options gives Parse's record or Parse's message, and Diagnose fails
// exactly when Parse does, with its message and a span inside the text (and
// beside it only the warning on a keyword among other text). The
// other option combinations and each named reader give a record or one
// message, and Diagnose agrees with them too; with a zone prefix read,
// ParseZoned gives the same and the zone of exactly the texts that have one. For every record: its
// canonical text reads back to the same schedule, SameSchedule holds with
// itself, and the search lists increasing moments that each match. Format
// writes every record for every reader, or says why it cannot; a text it
// writes reads back with that reader to the same schedule, and the reader a
// record came from can always say it (but for a list Quartz reads otherwise). Describe gives words
// for every record, and two records with the same words are the same schedule: the input read by
// every reader, and the input against a copy with one byte changed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vespera/describe.hpp>
#include <vespera/dialects.hpp>
#include <vespera/vespera.hpp>

#include "tests/expression_record.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkDiagnosis(std::string_view text, const vespera::ParseOptions& options,
                    const vespera::Result<vespera::Expression>& parsed) {
  const vespera::Diagnosis d = vespera::Diagnose(text, options);
  check(d.error.has_value() == !parsed.has_value());
  if (d.error) {
    // Only a keyword among other text is explained beside an error.
    check(d.error->message == parsed.error());
    for (const vespera::Diagnostic& w : d.warnings)
      check(w.kind == vespera::DiagnosticKind::keywordInText);
    check(d.error->span.begin <= d.error->span.end && d.error->span.end <= text.size());
    check((d.error->fieldIndex < 0) == d.error->fieldName.empty());
  }
  for (const vespera::Diagnostic& w : d.warnings) {
    check(!w.message.empty() && w.kind != vespera::DiagnosticKind::error);
    check(w.span.begin < w.span.end && w.span.end <= text.size());
  }
}

// ToString writes seven fields, weekdays from 0, and L-n where the record
// has it: a reader of L-n, taking the record's way of combining the days.
void checkCanonical(const vespera::Expression& e) {
  check(vespera::SameSchedule(e, e));
  const vespera::ParseOptions canonical{
      .dayFields = e.bothDayFields ? vespera::DayFields::both : vespera::DayFields::either,
      .lastDayOffsets = true};
  const std::string text = e.ToString();
  const vespera::Result<vespera::Expression> back = vespera::ParseWith(text, canonical);
  check(back.has_value() && vespera::SameSchedule(e, *back) && back->ToString() == text);
}

void checkSearch(vespera::Expression e) {
  vespera::Moment previous(1609459200, 0);  // 2021-01-01T00:00:00Z
  for (const vespera::Moment& m : e.NextN(previous, 8)) {
    check(previous < m && e.Matches(m));
    previous = m;
  }
}

// Every text Format writes for a reader reads back with it to the same
// schedule; a failure comes with a message. `own` is the reader the record
// came from, which must be able to say it, but for a d#n beside other days
// where Quartz's limits hold: Quartz reads that list otherwise.
constexpr std::string_view kNthBesideOthers =
    "this reader reads an nth weekday (d#n) listed with other days as another schedule";
void checkFormats(const vespera::Expression& e, const std::vector<vespera::ParseOptions>& readers,
                  std::size_t own) {
  for (std::size_t r = 0; r < readers.size(); ++r) {
    const vespera::Result<std::string> text = vespera::Format(e, readers[r]);
    if (!text) {
      check(!text.error().empty() && (own != r || text.error() == kNthBesideOthers));
      continue;
    }
    const vespera::Result<vespera::Expression> back = vespera::ParseWith(*text, readers[r]);
    check(back.has_value() && vespera::SameSchedule(e, *back));
  }
}

// ParseZoned gives ParseWith's record or message, and a zone exactly when
// the options read a prefix and the text has one, found here by a plain
// split: after any blanks, "CRON_TZ=" or "TZ=" and a name up to the next
// blank. The record is then that of the rest of the text, read without the
// prefix option.
void checkZoned(std::string_view text, const vespera::ParseOptions& options,
                const vespera::Result<vespera::Expression>& read) {
  const vespera::Result<vespera::ZonedExpression> zoned = vespera::ParseZoned(text, options);
  check(zoned.has_value() == read.has_value());
  if (!zoned) {
    check(zoned.error() == read.error());
    return;
  }
  check(vespera::sameRecord(zoned->expression, *read));
  constexpr std::string_view kBlanks = " \t\n\f\r";
  std::string_view rest = text.substr(std::min(text.size(), text.find_first_not_of(kBlanks)));
  bool prefixed = false;
  for (const std::string_view variable : {std::string_view("CRON_TZ="), std::string_view("TZ=")}) {
    if (!options.zonePrefix || !rest.starts_with(variable)) continue;
    rest.remove_prefix(variable.size());
    rest.remove_prefix(std::min(rest.size(), rest.find_first_of(kBlanks)));
    prefixed = true;
    break;
  }
  check(zoned->zone.has_value() == prefixed);
  if (!prefixed) return;
  vespera::ParseOptions plain = options;
  plain.zonePrefix = false;
  const vespera::Result<vespera::Expression> fields = vespera::ParseWith(rest, plain);
  check(fields.has_value() && vespera::sameRecord(*fields, zoned->expression));
}

// A record and its words; equal words only for one schedule. Describe
// itself must not throw.
struct Described {
  vespera::Expression record;
  std::string words;
};

void addDescribed(std::vector<Described>& all, const vespera::Expression& e) {
  Described d{e, vespera::Describe(e)};
  check(!d.words.empty());
  for (const Described& other : all) {
    if (other.words == d.words) check(vespera::SameSchedule(other.record, d.record));
  }
  all.push_back(std::move(d));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<vespera::ParseOptions> presets = {
      vespera::ParseOptions::Default(), vespera::ParseOptions::Quartz(),
      vespera::ParseOptions::Spring(),
      vespera::ParseOptions::Jenkins(std::string(text.substr(0, 3)))};
  std::vector<Described> described;

  const vespera::Result<vespera::Expression> parsed = vespera::Parse(text);
  const vespera::Result<vespera::Expression> with = vespera::ParseWith(text, {});
  check(parsed.has_value() == with.has_value());
  if (parsed) {
    check(vespera::sameRecord(*parsed, *with));
  } else {
    check(!parsed.error().empty() && with.error() == parsed.error());
  }
  checkDiagnosis(text, {}, parsed);
  if (parsed) {
    checkCanonical(*parsed);
    addDescribed(described, *parsed);
  }

  // The first byte picks a combination of options, and the last one a field
  // count, so that the fuzzer reaches each; Format for those options must
  // say what they read.
  const uint8_t pick = size > 0 ? data[0] : 0;
  static constexpr vespera::WeekdayNumbers kNumbers[] = {
      vespera::WeekdayNumbers::sundayZero, vespera::WeekdayNumbers::mondayOne,
      vespera::WeekdayNumbers::sundayOne, vespera::WeekdayNumbers::zeroToSeven};
  static constexpr vespera::FieldCount kCounts[] = {
      vespera::FieldCount::fiveToSeven, vespera::FieldCount::five, vespera::FieldCount::six,
      vespera::FieldCount::sixOrSeven};
  vespera::ParseOptions options;
  if ((pick & 1) != 0) options.sixFields = vespera::SixFields::secondsFirst;
  if ((pick & 2) != 0) options.dayFields = vespera::DayFields::both;
  if ((pick & 4) != 0) options.hashKey = std::string(text.substr(0, 3));
  options.weekdayNumbers = kNumbers[(pick >> 3) & 3];
  options.wrappingRanges = (pick & 32) != 0;
  options.lastDayOffsets = (pick & 64) != 0;
  if ((pick & 128) != 0) options.dayFields = vespera::DayFields::exactlyOneQuestionMark;
  options.fieldCount = kCounts[size > 0 ? data[size - 1] >> 6 : 0];
  // The last byte's low bits for the options that only a preset or two take.
  const uint8_t more = size > 0 ? data[size - 1] : 0;
  options.weekdayListLimits = (more & 1) != 0;
  options.lastDayOffsetWorkdays = (more & 2) == 0;
  options.midnightKeyword = (more & 4) != 0;
  options.hashedKeywords = (more & 8) != 0;
  options.zonePrefix = (more & 16) != 0;
  const vespera::Result<vespera::Expression> other = vespera::ParseWith(text, options);
  check(other.has_value() != !other.error().empty());
  checkDiagnosis(text, options, other);
  checkZoned(text, options, other);
  if (other) {
    checkCanonical(*other);
    checkSearch(*other);
    std::vector<vespera::ParseOptions> readers = presets;
    readers.push_back(options);
    checkFormats(*other, readers, readers.size() - 1);
    addDescribed(described, *other);
  }

  // Every named reader; Default's record is Parse's, checked above.
  bool anyPreset = false;
  for (std::size_t r = 0; r < presets.size(); ++r) {
    const vespera::Result<vespera::Expression> read =
        r == 0 ? with : vespera::ParseWith(text, presets[r]);
    check(read.has_value() != !read.error().empty());
    if (r != 0) checkDiagnosis(text, presets[r], read);
    if (!read) continue;
    anyPreset = true;
    if (r != 0) {
      checkCanonical(*read);
      checkSearch(*read);
      addDescribed(described, *read);
    }
    checkFormats(*read, presets, r);
  }

  // One byte changed, to one that the syntax uses, picked by the last byte,
  // read with the combination picked above and with a named reader picked
  // by the second byte.
  if (size > 1 && (other || anyPreset)) {
    static constexpr std::string_view kBytes = "0123456789*,-/#LW?H ";
    std::string changed(text);
    changed[data[1] % size] = kBytes[data[size - 1] % kBytes.size()];
    const vespera::Result<vespera::Expression> near = vespera::ParseWith(changed, options);
    if (near) addDescribed(described, *near);
    const vespera::Result<vespera::Expression> nearPreset =
        vespera::ParseWith(changed, presets[(data[1] >> 6) % presets.size()]);
    if (nearPreset) addDescribed(described, *nearPreset);
  }
  return 0;
}
