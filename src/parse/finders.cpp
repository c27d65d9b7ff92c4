// The field and entry finders, the plain scan that cuts a text into fields,
// and the normalizer of @-keywords.
#include <re2/re2.h>

#include "parse/internal.hpp"

namespace vespera {

namespace {

constexpr std::array<KeywordReplacement, 6> kKeywords = {{
    {"@yearly", "0 0 0 1 1 * *"},
    {"@annually", "0 0 0 1 1 * *"},
    {"@monthly", "0 0 0 1 * * *"},
    {"@weekly", "0 0 0 * * 0 *"},
    {"@daily", "0 0 0 * * * *"},
    {"@hourly", "0 0 * * * * *"},
}};

// The same with "@midnight", another name for "@daily".
constexpr std::array<KeywordReplacement, 7> kKeywordsWithMidnight = {{
    {"@yearly", "0 0 0 1 1 * *"},
    {"@annually", "0 0 0 1 1 * *"},
    {"@monthly", "0 0 0 1 * * *"},
    {"@weekly", "0 0 0 * * 0 *"},
    {"@daily", "0 0 0 * * * *"},
    {"@midnight", "0 0 0 * * * *"},
    {"@hourly", "0 0 * * * * *"},
}};

// With a hash key, readers that spread jobs read the keywords as hashed
// times: each job keeps one time of its own within the period.
constexpr std::array<KeywordReplacement, 7> kHashedKeywords = {{
    {"@yearly", "0 H H H H * *"},
    {"@annually", "0 H H H H * *"},
    {"@monthly", "0 H H H * * *"},
    {"@weekly", "0 H H * * H *"},
    {"@daily", "0 H H * * * *"},
    {"@midnight", "0 H H(0-2) * * * *"},
    {"@hourly", "0 H * * * * *"},
}};

}  // namespace

// Both live for the whole run, so they are never freed.
const RE2& fieldFinder() {
  static const RE2* const finder = compileOrDie("\\S+");
  return *finder;
}
const RE2& entryFinder() {
  static const RE2* const finder = compileOrDie("[^,]+");
  return *finder;
}

namespace {
// The five bytes that \S excludes: tab, LF, FF, CR and space (not VT).
constexpr uint64_t kFieldSeparators = uint64_t{1} << '\t' | uint64_t{1} << '\n' |
                                      uint64_t{1} << '\f' | uint64_t{1} << '\r' |
                                      uint64_t{1} << ' ';
constexpr bool isFieldSeparator(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return b < 64 && ((kFieldSeparators >> b) & 1) != 0;
}
}  // namespace

// The maximal runs of bytes other than the five separators: what fieldFinder
// finds, by a plain scan, which costs a fraction of a pattern match.
std::size_t findFields(std::string_view text, std::span<std::string_view> fields) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  std::size_t n = 0;
  while (n <= fields.size()) {
    while (p != end && isFieldSeparator(*p)) ++p;
    if (p == end) break;
    const char* const start = p;
    while (p != end && !isFieldSeparator(*p)) ++p;
    if (n < fields.size()) fields[n] = std::string_view(start, static_cast<std::size_t>(p - start));
    ++n;
  }
  return n;
}

std::string KeywordNormalizer::operator()(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = text.find('@', i);
    if (at == std::string_view::npos) break;
    out.append(text, i, at - i);
    i = at;
    const KeywordReplacement* hit = nullptr;
    for (const KeywordReplacement& k : table_) {
      if (text.substr(at).starts_with(k.keyword)) {
        hit = &k;
        break;
      }
    }
    if (hit != nullptr) {
      out.append(hit->replacement);
      i += hit->keyword.size();
    } else {
      out.push_back('@');
      ++i;
    }
  }
  out.append(text, i, std::string_view::npos);
  return out;
}

constexpr KeywordNormalizer cronNormalizer(kKeywords);
constexpr KeywordNormalizer midnightKeywordNormalizer(kKeywordsWithMidnight);
constexpr KeywordNormalizer hashedKeywordNormalizer(kHashedKeywords);

const KeywordNormalizer& keywordNormalizerFor(const ParseOptions& options) noexcept {
  if (options.hashedKeywords && options.hashKey) return hashedKeywordNormalizer;
  return options.midnightKeyword ? midnightKeywordNormalizer : cronNormalizer;
}

}  // namespace vespera
