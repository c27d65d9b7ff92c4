// Hashed entries: the hash of a key and a field, and the classification of
// the entries H, H/s, H(a-b) and H(a-b)/s.
#include <algorithm>

#include "parse/internal.hpp"

namespace vespera {

namespace {
constexpr uint64_t kFnvOffset = 14695981039346656037u;
constexpr uint64_t kFnvPrime = 1099511628211u;
constexpr uint64_t fnvAdd(uint64_t h, std::string_view bytes) noexcept {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  return h;
}
}  // namespace

HashSeed hashSeedOf(std::string_view key) noexcept {
  return HashSeed{fnvAdd(fnvAdd(kFnvOffset, key), std::string_view("\0", 1))};
}

uint64_t fieldHash(const HashSeed& seed, const fieldDescriptor& desc) noexcept {
  return fnvAdd(seed.state, desc.name);
}

namespace {

// The value token of a hashed range end, or nullopt when `token` is none.
std::optional<int64_t> hashedBound(std::string_view token, const fieldDescriptor& desc) {
  if (token.empty() || !wholeMatch(layoutPattern(LayoutId::value, desc), token))
    return std::nullopt;
  return desc.atoi(token);
}

}  // namespace

// Classifies a lower-cased hashed entry, h, h/s, h(a-b) or h(a-b)/s, into
// `d`. A form that is none of these stays unmatched, so the handler reports
// it as a syntax error; steps and ranges fail as their unhashed forms do.
std::optional<Error> classifyHashed(std::string_view snormal, const fieldDescriptor& desc,
                                    uint64_t hash, cronDirective& d) {
  // Weekday numberings where 7 is a value of its own hash over 0 to 6, so
  // that H names the same weekdays in every numbering.
  const bool sevenDays = &desc == &dowMondayOneDescriptor || &desc == &dowZeroToSevenDescriptor;
  const int64_t fieldLow = sevenDays ? 0 : desc.min;
  const int64_t fieldHigh = sevenDays ? 6 : desc.max;
  int64_t low = fieldLow;
  // A bare H in the day-of-month field stays within the days every month has.
  int64_t high = &desc == &domDescriptor ? 28 : fieldHigh;
  std::size_t pos = 1;
  if (pos < snormal.size() && snormal[pos] == '(') {
    const std::size_t close = snormal.find(')', pos);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = snormal.substr(pos + 1, close - pos - 1);
    const std::size_t dash = inner.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::optional<int64_t> a = hashedBound(inner.substr(0, dash), desc);
    const std::optional<int64_t> b = hashedBound(inner.substr(dash + 1), desc);
    if (!a || !b) return std::nullopt;
    low = *a;
    high = *b;
    pos = close + 1;
  } else if (pos < snormal.size() && snormal[pos] == '/') {
    high = fieldHigh;  // H/s steps over the whole field, as */s does
  }
  int64_t step = 0;
  if (pos < snormal.size()) {
    if (snormal[pos] != '/' || pos + 1 == snormal.size()) return std::nullopt;
    const std::string_view count = snormal.substr(pos + 1);
    for (char c : count) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    step = numberTokens(count);
    if (!stepInRange(step, desc)) return intervalError(snormal);
  }
  if (high < low) return normalizedIntervalError(snormal, low, high);
  const auto count = static_cast<uint64_t>(high - low + 1);
  if (step == 0) {
    d.kind = DirectiveKind::single;
    d.first = low + static_cast<int64_t>(hash % count);
    return std::nullopt;
  }
  // The start lies below the step and inside the range, so the series is
  // never empty.
  d.kind = DirectiveKind::series;
  d.first = low + static_cast<int64_t>(hash % std::min(static_cast<uint64_t>(step), count));
  d.last = high;
  d.step = step;
  return std::nullopt;
}

}  // namespace vespera
