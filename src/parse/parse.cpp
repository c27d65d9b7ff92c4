// The parse of an expression: keywords replaced, the text cut into fields,
// each field handed to its handler.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "parse/internal.hpp"
#include "parse/parse.hpp"

namespace vespera {

bool isKeywordAlone(std::string_view text, const KeywordNormalizer& normalizer) {
  constexpr std::string_view kBlanks = " \t\n\f\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  for (const KeywordReplacement& k : normalizer.table()) {
    if (text == k.keyword) return true;
  }
  return false;
}

OptionsReading::OptionsReading(const ParseOptions& options,
                               WeekdayNumbers weekdayNumbers) noexcept {
  if (options.hashKey) seed_ = hashSeedOf(*options.hashKey);
  if (!options.hashKey && weekdayNumbers == WeekdayNumbers::sundayZero && !options.wrappingRanges &&
      !options.lastDayOffsets && !options.weekdayListLimits) {
    return;
  }
  reading_ = FieldReading{options.hashKey ? &seed_ : nullptr,
                          weekdayNumbers,
                          options.wrappingRanges,
                          options.lastDayOffsets,
                          options.lastDayOffsetWorkdays,
                          options.weekdayListLimits};
}

namespace {

// "invalid option: NAME = VALUE is not a TYPE value" when `value` is past
// the last enumerator `last`.
template <class Enum>
std::optional<Error> enumError(Enum value, Enum last, std::string_view name,
                               std::string_view type) {
  const auto v = static_cast<std::underlying_type_t<Enum>>(value);
  if (v >= 0 && v <= static_cast<std::underlying_type_t<Enum>>(last)) return std::nullopt;
  std::string m = "invalid option: ";
  m.append(name);
  m.append(" = ");
  m.append(std::to_string(v));
  m.append(" is not a ");
  m.append(type);
  m.append(" value");
  return Error{std::move(m)};
}

}  // namespace

[[gnu::cold]] Error optionsError(const ParseOptions& options) {
  std::optional<Error> e =
      enumError(options.sixFields, SixFields::secondsFirst, "sixFields", "SixFields");
  if (!e)
    e = enumError(options.dayFields, DayFields::exactlyOneQuestionMark, "dayFields", "DayFields");
  if (!e)
    e = enumError(options.weekdayNumbers, WeekdayNumbers::sundayOne, "weekdayNumbers",
                  "WeekdayNumbers");
  if (!e) e = enumError(options.fieldCount, FieldCount::sixOrSeven, "fieldCount", "FieldCount");
  return e ? std::move(*e) : Error{"invalid option"};
}

namespace {

// True when a day field is the single entry "?".
bool isQuestionMark(std::string_view field) { return field == "?"; }

}  // namespace

namespace {

// Parse's own reading of the generic fields, inline in its parse: the
// handlers of a null reading, without a call of their own.
struct DefaultFields {
  template <const fieldDescriptor& Desc, ValueList Expression::*List>
  [[gnu::always_inline]] static std::optional<Error> field(Expression& expr, std::string_view s,
                                                           const FieldReading*) {
    return fieldValuesRead<false>(s, Desc, nullptr, expr.*List);
  }
  static constexpr auto second = field<secondDescriptor, &Expression::secondList>;
  static constexpr auto minute = field<minuteDescriptor, &Expression::minuteList>;
  static constexpr auto hour = field<hourDescriptor, &Expression::hourList>;
  static constexpr auto month = field<monthDescriptor, &Expression::monthList>;
  static constexpr auto year = field<yearDescriptor, &Expression::yearList>;
  static constexpr auto dom = FieldHandlers<false>::dom;
  static constexpr auto dow = FieldHandlers<false>::dow;
};

// The parse into `expr`. `Defaults` is Parse's own reading, ParseOptions{}:
// it reads `options` nowhere, so it carries none of their checks. A keyword
// alone then reads as any other text does, five to seven fields with
// weekdays from Sunday, 0, so it need not be told apart.
// With `split`, the text is already cut into those fields, none with an '@'.
template <bool Defaults>
std::optional<Error> parseFields(Expression& expr, std::string_view cronLine, bool strict,
                                 const ParseOptions* options, FieldFailure* failure,
                                 const std::span<const std::string_view>* split = nullptr) {
  if constexpr (!Defaults) {
    if (!optionsKnown(*options)) [[unlikely]]
      return optionsError(*options);
  }
  // Keywords all begin with '@'; without one the text is used as it stands.
  std::string normalized;
  std::string_view text = cronLine;
  bool keyword = false;
  if (split == nullptr && cronLine.find('@') != std::string_view::npos) {
    if constexpr (Defaults) {
      normalized = cronNormalizer(cronLine);
    } else {
      const KeywordNormalizer& normalizer = keywordNormalizerFor(*options);
      normalized = normalizer(cronLine);
      // A text that is one keyword alone stands for seven fields of its
      // own, which the rules on the number of fields, on "?" and on weekday
      // numbers do not apply to; a keyword among other text is read by them.
      keyword = isKeywordAlone(cronLine, normalizer);
    }
    text = normalized;
  }

  std::array<std::string_view, 7> fields;
  std::size_t n = 0;
  if (split != nullptr) {
    n = split->size();
    std::copy_n(split->begin(), std::min(n, fields.size()), fields.begin());
  } else {
    n = findFields(text, fields);
  }
  std::size_t fewest = 5, most = 7;
  bool lenient = true;
  bool secondsFirst = false;
  const FieldReading* reading = nullptr;
  std::optional<OptionsReading> readingOwner;
  if constexpr (!Defaults) {
    switch (options->fieldCount) {
      case FieldCount::fiveToSeven:
        break;
      case FieldCount::five:
        most = 5;
        break;
      case FieldCount::six:
        fewest = most = 6;
        break;
      case FieldCount::sixOrSeven:
        fewest = 6;
        break;
    }
    if (keyword) {
      fewest = 5;
      most = 7;
    }
    // Only the lenient five-to-seven reading (and a keyword) reads past the
    // seventh field; a reader of a fixed count takes no more than its own.
    lenient = keyword || options->fieldCount == FieldCount::fiveToSeven;
  }
  if (n < fewest) return Error{"missing field(s)"};
  if (n > most && (strict || !lenient)) return Error{"too many fields"};
  const std::size_t fieldCount = n > 7 ? 7 : n;
  if constexpr (!Defaults) {
    secondsFirst = fieldCount == 6 && options->sixFields == SixFields::secondsFirst;
    // A keyword's fields number the weekdays as Parse does: "@weekly" is
    // Sunday, 0, also for a reader in which 0 is no weekday.
    reading = readingOwner
                  .emplace(*options, keyword ? WeekdayNumbers::sundayZero : options->weekdayNumbers)
                  .get();
    expr.bothDayFields = options->dayFields == DayFields::both;
  }

  // The fields other than the day of week read only a hash key and wrapping
  // ranges, the day of month L-n too: where the options give none of these,
  // those fields take the null reading, whose walks check nothing.
  const FieldReading* generic = reading;
  const FieldReading* domReading = reading;
  if constexpr (!Defaults) {
    if (reading != nullptr && reading->seed == nullptr && !reading->wrappingRanges) {
      generic = nullptr;
      if (!reading->lastDayOffsets) domReading = nullptr;
    }
  }

  // Parse's own reading takes the handlers of a null reading straight.
  using Handlers = DefaultFields;
  std::size_t next = 0;
  // Runs the handler of the next field; false, with the failure noted, when
  // it fails.
  std::optional<Error> err;
  const auto field = [&](auto handler, const fieldDescriptor& desc, const FieldReading* read)
      __attribute__((always_inline)) {
    err = handler(expr, fields[next++], read);
    if (err && failure != nullptr) *failure = FieldFailure{next - 1, &desc};
    return !err;
  };
  // A generic field of the null reading takes Parse's inline handler.
  const bool plain = Defaults || generic == nullptr;
  const auto genericField = [&](auto inlineHandler, auto handler, const fieldDescriptor& desc)
      __attribute__((always_inline)) {
    return plain ? field(inlineHandler, desc, nullptr) : field(handler, desc, generic);
  };
  if (fieldCount == 7 || secondsFirst) {
    if (!genericField(Handlers::second, secondFieldHandler, secondDescriptor)) {
      return std::move(*err);
    }
  } else {
    expr.secondList = ValueList::View(std::span<const int64_t>(genericDefaultList).first(1));
  }
  if (!genericField(Handlers::minute, minuteFieldHandler, minuteDescriptor) ||
      !genericField(Handlers::hour, hourFieldHandler, hourDescriptor) ||
      !field(Defaults ? Handlers::dom : domFieldHandler, domDescriptor, domReading) ||
      !genericField(Handlers::month, monthFieldHandler, monthDescriptor) ||
      !field(Defaults ? Handlers::dow : dowFieldHandler, dowDescriptor, reading)) {
    return std::move(*err);
  }
  const std::size_t dowPosition = next - 1;
  if (next < fieldCount) {
    if (!genericField(Handlers::year, yearFieldHandler, yearDescriptor)) {
      // Readers of a fixed layout may list later years; say where ours end.
      if constexpr (!Defaults) {
        if (options->fieldCount != FieldCount::fiveToSeven) err->message += kYearsNote;
      }
      return std::move(*err);
    }
  } else {
    expr.yearList = ValueList::View(yearDescriptor.defaultList);
  }
  if constexpr (!Defaults) {
    if (options->dayFields == DayFields::exactlyOneQuestionMark && !keyword &&
        isQuestionMark(fields[dowPosition - 2]) == isQuestionMark(fields[dowPosition])) {
      return Error{std::string(kOneQuestionMarkMessage)};
    }
  } else {
    static_cast<void>(dowPosition);
  }
  return std::nullopt;
}

}  // namespace

Result<Expression> parseExpression(std::string_view cronLine, bool strict,
                                   const ParseOptions& options, FieldFailure* failure) {
  Expression expr;
  if (std::optional<Error> err = parseFields<false>(expr, cronLine, strict, &options, failure)) {
    return std::move(*err);
  }
  return expr;
}

Result<Expression> parseExpression(std::string_view cronLine, bool strict) {
  Expression expr;
  if (std::optional<Error> err = parseFields<true>(expr, cronLine, strict, nullptr, nullptr)) {
    return std::move(*err);
  }
  return expr;
}

std::optional<Error> parseInto(Expression& expr, std::string_view cronLine, bool strict,
                               const ParseOptions& options, FieldFailure* failure) {
  return parseFields<false>(expr, cronLine, strict, &options, failure);
}

std::optional<Error> parseFieldsInto(Expression& expr, std::span<const std::string_view> fields,
                                     const ParseOptions& options, FieldFailure* failure) {
  return parseFields<false>(expr, {}, false, &options, failure, &fields);
}

}  // namespace vespera
