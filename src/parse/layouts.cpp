// The compilation of patterns, the cache of compiled layouts and the bytes a
// pattern can match.
#include <atomic>
#include <cstdlib>
#include <string>

#include <re2/re2.h>

#include "parse/internal.hpp"

namespace vespera {

namespace {

// Every pattern is ASCII; Latin-1 makes each byte one character, so any byte
// string (invalid UTF-8, NUL bytes) is split and matched byte by byte.
RE2::Options patternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

}  // namespace

const RE2* compileOrDie(std::string_view text) {
  const RE2* re = new RE2(re2::StringPiece(text.data(), text.size()), patternOptions());
  if (!re->ok()) std::abort();
  return re;
}

constinit std::mutex layoutRegexpLock;
constinit LayoutRegexpCache layoutRegexp;

std::string substituteValue(std::string_view layout, std::string_view value) {
  static constexpr std::string_view kPlaceholder = "%value%";
  std::string key;
  key.reserve(layout.size() + 2 * value.size());
  std::size_t i = 0;
  for (std::size_t at; (at = layout.find(kPlaceholder, i)) != std::string_view::npos;
       i = at + kPlaceholder.size()) {
    key.append(layout, i, at - i);
    key.append(value);
  }
  key.append(layout, i, std::string_view::npos);
  return key;
}

constinit std::array<std::array<std::atomic<const RE2*>, layouts.size()>, kDescriptorCount>
    patternSlots{};

const RE2& makeLayoutRegexp(std::string_view layout, std::string_view value) {
  std::lock_guard<std::mutex> hold(layoutRegexpLock);
  const std::string key = substituteValue(layout, value);
  for (std::size_t i = 0; i < layoutRegexp.size; ++i) {
    if (layoutRegexp.patterns[i]->pattern() == key) return *layoutRegexp.patterns[i];
  }
  // Only the fixed layouts and value patterns reach here, which give at most
  // kCapacity texts.
  if (layoutRegexp.size == LayoutRegexpCache::kCapacity) std::abort();
  const RE2* re = compileOrDie(key);
  layoutRegexp.patterns[layoutRegexp.size++] = re;
  return *re;
}

ByteSet patternBytes(std::string_view pattern) noexcept {
  ByteSet bytes;
  bool inClass = false;
  const auto at = [pattern](std::size_t i) { return i < pattern.size() ? pattern[i] : '\0'; };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool specialClass = c == '[' && (inClass || at(i + 1) == '^' || at(i + 1) == ']');
    if (c == '\\' || c == '.' || specialClass || (c == '(' && at(i + 1) == '?')) {
      bytes.insertAll();
      return bytes;
    }
    if (inClass && at(i + 1) == '-' && i + 2 < pattern.size() && at(i + 2) != ']') {
      // A range a-z.
      for (unsigned b = static_cast<unsigned char>(c); b <= static_cast<unsigned char>(at(i + 2));
           ++b) {
        bytes.insert(static_cast<unsigned char>(b));
      }
      i += 2;
      continue;
    }
    if (c == '[') inClass = true;
    if (c == ']') inClass = false;
    bytes.insert(static_cast<unsigned char>(c));
  }
  return bytes;
}

}  // namespace vespera
