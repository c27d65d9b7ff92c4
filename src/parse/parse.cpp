// The parse of an expression: keywords replaced, the text cut into fields,
// each field handed to its handler.
#include <array>
#include <string>
#include <utility>

#include "parse/parse.hpp"

namespace vespera {

Result<Expression> parseExpression(std::string_view cronLine, bool strict,
                                   const ParseOptions& options, FieldFailure* failure) {
  // Keywords all begin with '@'; without one the text is used as it stands.
  std::string normalized;
  std::string_view text = cronLine;
  if (cronLine.find('@') != std::string_view::npos) {
    normalized = cronNormalizer(cronLine);
    text = normalized;
  }

  std::array<std::string_view, 7> fields;
  const std::size_t n = findFields(text, fields);
  if (n < 5) return Error{"missing field(s)"};
  if (n > 7 && strict) return Error{"too many fields"};
  const std::size_t fieldCount = n > 7 ? 7 : n;
  const bool secondsFirst = fieldCount == 6 && options.sixFields == SixFields::secondsFirst;

  std::optional<HashSeed> seedValue;
  if (options.hashKey) seedValue = hashSeedOf(*options.hashKey);
  const HashSeed* seed = seedValue ? &*seedValue : nullptr;

  Expression expr;
  expr.bothDayFields = options.dayFields == DayFields::both;
  std::size_t next = 0;
  // Runs the handler of the next field; false, with the failure noted, when
  // it fails.
  std::optional<Error> err;
  const auto field = [&](auto handler, const fieldDescriptor& desc) __attribute__((always_inline)) {
    err = handler(expr, fields[next++], seed);
    if (err && failure != nullptr) *failure = FieldFailure{next - 1, &desc};
    return !err;
  };
  if (fieldCount == 7 || secondsFirst) {
    if (!field(secondFieldHandler, secondDescriptor)) return std::move(*err);
  } else {
    expr.secondList = ValueList::View(std::span<const int64_t>(genericDefaultList).first(1));
  }
  if (!field(minuteFieldHandler, minuteDescriptor) || !field(hourFieldHandler, hourDescriptor) ||
      !field(domFieldHandler, domDescriptor) || !field(monthFieldHandler, monthDescriptor) ||
      !field(dowFieldHandler, dowDescriptor)) {
    return std::move(*err);
  }
  if (next < fieldCount) {
    if (!field(yearFieldHandler, yearDescriptor)) return std::move(*err);
  } else {
    expr.yearList = ValueList::View(yearDescriptor.defaultList);
  }
  return expr;
}

}  // namespace vespera
