// vespera: a value or one error message.
//
// Every vespera operation that can fail returns a `Result<T>`: either the
// value or an error carrying one line of text, never both, never neither.
// It is shaped like C++23's std::expected so that code written against it
// reads the same way:
//
//   vespera::Result<vespera::Expression> parsed = vespera::Parse("*/5 * * * *");
//   if (!parsed) {
//     std::cerr << parsed.error() << "\n";   // e.g. "missing field(s)"
//     return 1;
//   }
//   vespera::Expression& expr = *parsed;
//
// and chains the same way, with std::expected's value_or, and_then,
// transform and or_else:
//
//   vespera::Zone zone = vespera::Zone::Named(name).value_or(vespera::Zone::UTC());
//   vespera::Result<vespera::Moment> last = vespera::Parse(text).transform(
//       [&](const vespera::Expression& e) { return e.Prev(now); });
//   vespera::Result<vespera::Zone> zone = vespera::Zone::Named(name).or_else(
//       [](const std::string&) { return vespera::Zone::Fixed(3600); });
//
// Reaching for the value of a failed result throws BadResultAccess, which
// carries the message, as std::expected's value() throws
// bad_expected_access; no other vespera path throws for an error.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_RESULT_HPP
#endif
#ifndef VESPERA_RESULT_HPP
#define VESPERA_RESULT_HPP

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <vespera/export.hpp>

namespace vespera {

// The failure side of a Result: one message, lower-case, without a final
// period.
struct Error {
  std::string message;
};

// Thrown by value(), * and -> of a failed Result: what() and error() give
// its message.
//   try { vespera::Parse("61 * * * *").value(); }
//   catch (const vespera::BadResultAccess& e) {
//     e.error();  // "syntax error in minute field: '61'"
//   }
class VESPERA_EXPORT BadResultAccess : public std::exception {
 public:
  explicit BadResultAccess(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& error() const noexcept { return message_; }

 private:
  std::string message_;
};

template <class T>
class Result;

namespace detail {
template <class R>
inline constexpr bool kIsResult = false;
template <class T>
inline constexpr bool kIsResult<Result<T>> = true;
}  // namespace detail

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // The value; on a failed result these throw BadResultAccess with the
  // message.
  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &value(); }

  // The message of a failed result; empty when the result holds a value.
  const std::string& error() const noexcept {
    static const std::string kNone;
    return has_value() ? kNone : std::get<1>(state_).message;
  }

  // The value, or `fallback` converted to T.
  template <class U = T>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U = T>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(std::get<0>(state_)) : static_cast<T>(std::forward<U>(fallback));
  }

  // f(value), itself a Result, or this result's error.
  template <class F>
  auto and_then(F&& f) & {
    return andThen(*this, std::forward<F>(f));
  }
  template <class F>
  auto and_then(F&& f) const& {
    return andThen(*this, std::forward<F>(f));
  }
  template <class F>
  auto and_then(F&& f) && {
    return andThen(std::move(*this), std::forward<F>(f));
  }

  // A result holding f(value), or this result's error.
  template <class F>
  auto transform(F&& f) & {
    return transformed(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) const& {
    return transformed(*this, std::forward<F>(f));
  }
  template <class F>
  auto transform(F&& f) && {
    return transformed(std::move(*this), std::forward<F>(f));
  }

  // This result when it holds a value, or f(message), a Result<T> too: a
  // fallback that may fail in turn.
  template <class F>
  Result or_else(F&& f) const& {
    static_assert(
        std::is_same_v<std::remove_cvref_t<std::invoke_result_t<F, const std::string&>>, Result>,
        "or_else's function returns a Result of the same value type");
    if (has_value()) return *this;
    return std::invoke(std::forward<F>(f), std::get<1>(state_).message);
  }
  template <class F>
  Result or_else(F&& f) && {
    static_assert(
        std::is_same_v<std::remove_cvref_t<std::invoke_result_t<F, std::string&&>>, Result>,
        "or_else's function returns a Result of the same value type");
    if (has_value()) return std::move(*this);
    return std::invoke(std::forward<F>(f), std::move(std::get<1>(state_).message));
  }

 private:
  // The value of `self`, as lvalue or rvalue as `self` is.
  template <class Self>
  static decltype(auto) valueOf(Self&& self) {
    return std::get<0>(std::forward<Self>(self).state_);
  }

  template <class Self, class F>
  static auto andThen(Self&& self, F&& f) {
    using R =
        std::remove_cvref_t<std::invoke_result_t<F, decltype(valueOf(std::forward<Self>(self)))>>;
    static_assert(detail::kIsResult<R>, "and_then's function returns a Result");
    if (!self.has_value()) return R(std::get<1>(std::forward<Self>(self).state_));
    return R(std::invoke(std::forward<F>(f), valueOf(std::forward<Self>(self))));
  }

  template <class Self, class F>
  static auto transformed(Self&& self, F&& f) {
    using U =
        std::remove_cv_t<std::invoke_result_t<F, decltype(valueOf(std::forward<Self>(self)))>>;
    static_assert(!std::is_void_v<U> && !std::is_reference_v<U>,
                  "transform's function returns a value");
    if (!self.has_value()) return Result<U>(std::get<1>(std::forward<Self>(self).state_));
    return Result<U>(std::invoke(std::forward<F>(f), valueOf(std::forward<Self>(self))));
  }

  T& checked() {
    if (!has_value()) throw BadResultAccess(std::get<1>(state_).message);
    return std::get<0>(state_);
  }

  std::variant<T, Error> state_;
};

}  // namespace vespera

#endif  // VESPERA_RESULT_HPP
