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
#include <string>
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
class [[nodiscard]] Result {
 public:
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

 private:
  T& checked() {
    if (!has_value()) throw BadResultAccess(std::get<1>(state_).message);
    return std::get<0>(state_);
  }

  std::variant<T, Error> state_;
};

}  // namespace vespera

#endif  // VESPERA_RESULT_HPP
