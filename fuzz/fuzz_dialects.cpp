// Fuzzes ParseWith and Diagnose. For any bytes: ParseWith with default
// options gives Parse's record or Parse's message, and Diagnose fails exactly
// when Parse does, with its message and a span inside the text. The other
// options give a record or one message, and Diagnose agrees with them too.
// A record's canonical text reads back to the same schedule, and
// SameSchedule holds between a record and itself. With the other options the
// search lists increasing moments that each match. Describe gives words for
// every record, and two records with the same words are the same schedule:
// the input read with both sets of options, and the input against a copy
// with one byte changed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
    check(d.error->message == parsed.error() && d.warnings.empty());
    check(d.error->span.begin <= d.error->span.end && d.error->span.end <= text.size());
    check((d.error->fieldIndex < 0) == d.error->fieldName.empty());
  }
  for (const vespera::Diagnostic& w : d.warnings) {
    check(!w.message.empty() && w.kind != vespera::DiagnosticKind::error);
    check(w.span.begin < w.span.end && w.span.end <= text.size());
  }
}

void checkCanonical(const vespera::Expression& e, const vespera::ParseOptions& options) {
  check(vespera::SameSchedule(e, e));
  const vespera::Result<vespera::Expression> back = vespera::ParseWith(e.ToString(), options);
  check(back.has_value() && vespera::SameSchedule(e, *back) && back->ToString() == e.ToString());
}

void checkSearch(vespera::Expression e) {
  vespera::Moment previous(1609459200, 0);  // 2021-01-01T00:00:00Z
  for (const vespera::Moment& m : e.NextN(previous, 8)) {
    check(previous < m && e.Matches(m));
    previous = m;
  }
}

// Equal words only for one schedule; Describe itself must not throw.
void checkDescribed(const vespera::Expression& a, const vespera::Expression& b) {
  const std::string wa = vespera::Describe(a), wb = vespera::Describe(b);
  check(!wa.empty() && !wb.empty());
  if (wa == wb) check(vespera::SameSchedule(a, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const vespera::Result<vespera::Expression> parsed = vespera::Parse(text);
  const vespera::Result<vespera::Expression> with = vespera::ParseWith(text, {});
  check(parsed.has_value() == with.has_value());
  if (parsed) {
    check(vespera::sameRecord(*parsed, *with));
  } else {
    check(!parsed.error().empty() && with.error() == parsed.error());
  }
  checkDiagnosis(text, {}, parsed);
  if (parsed) checkCanonical(*parsed, {});

  // The first byte picks the other options, so that the fuzzer reaches each.
  const uint8_t pick = size > 0 ? data[0] : 0;
  vespera::ParseOptions options;
  if ((pick & 1) != 0) options.sixFields = vespera::SixFields::secondsFirst;
  if ((pick & 2) != 0) options.dayFields = vespera::DayFields::both;
  if ((pick & 4) != 0) options.hashKey = std::string(text.substr(0, 3));
  const vespera::Result<vespera::Expression> other = vespera::ParseWith(text, options);
  check(other.has_value() != !other.error().empty());
  checkDiagnosis(text, options, other);
  if (other) {
    checkCanonical(*other, options);
    checkSearch(*other);
    if (parsed) checkDescribed(*parsed, *other);
  }

  // One byte changed, to one that the syntax uses, picked by the last byte.
  if (size > 1 && (parsed || other)) {
    static constexpr std::string_view kBytes = "0123456789*,-/#LW?H ";
    std::string changed(text);
    changed[data[1] % size] = kBytes[data[size - 1] % kBytes.size()];
    const vespera::Result<vespera::Expression> near = vespera::ParseWith(changed, options);
    if (near && other) checkDescribed(*other, *near);
    if (near && parsed) checkDescribed(*parsed, *near);
  }
  return 0;
}
