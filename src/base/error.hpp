// AppError is the one error form of the backend: a code the front end can act on
// and a sentence for the user. Every fallible call returns Result<T>.
#pragma once

#include <concepts>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error_code.hpp"

namespace vt::base {

struct AppError {
  ErrorCode code;
  std::string message;

  friend bool operator==(const AppError&, const AppError&) = default;
};

// Shows the code's wire text and the message in test failures.
void PrintTo(const AppError& error, std::ostream* out);

// std::expected<T, AppError>, marked so that a dropped result is a build error: every
// failure is handled or passed on. A call whose result is dropped on purpose says so as
// `std::ignore = call();`, with a comment saying why nothing is lost.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
  using Expected = std::expected<T, AppError>;

 public:
  using Expected::Expected;
  using Expected::operator=;

  // std::expected's comparisons, as if both sides were std::expected: its own would take
  // a Result on either side as a plain value, or find two equally good ways to compare.
  template <typename Other>
  friend bool operator==(const Result& a, const Other& b) {
    const Expected& self = a;
    if constexpr (std::same_as<Other, Result>) {
      return self == static_cast<const Expected&>(b);
    } else {
      return self == b;
    }
  }
};

// Result<void> with a readable success value: `return ok();`
using Status = Result<void>;
inline Status ok() {
  return {};
}

AppError make_error(ErrorCode code, std::string_view message);
AppError make_error_owned(ErrorCode code, std::string&& message);

// Shorthand for returning an error from a function that yields Result<T>. A failure
// from a callee travels on in one spelling: `if (!r) return fail(std::move(r.error()));`
inline std::unexpected<AppError> fail(ErrorCode code, std::string_view message) {
  return std::unexpected(make_error(code, message));
}
// Takes any error type, so the layers below AppError propagate in the same spelling.
template <typename E>
std::unexpected<std::remove_cvref_t<E>> fail(E&& error) {
  return std::unexpected<std::remove_cvref_t<E>>(std::forward<E>(error));
}

// {"code": ..., "message": ...}, in that order and nothing else.
nlohmann::ordered_json serialize_app_error(const AppError& error);

// The value a failed command's call is rejected with: the same object as a dynamic
// JSON value (its keys sort as "code", "message", the order the page expects).
nlohmann::json error_to_invoke_error(AppError&& error);

}  // namespace vt::base
