// What the three readers share: the error they answer and Unicode repair.
// Internal to the plist library.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "plist/value.hpp"

namespace vt::plist::detail {

// The code that the readers' callers expect of an unreadable reply; the message names
// the form and what was wrong, for whoever reads a log of it.
inline constexpr base::ErrorCode kReadErrorCode = base::ErrorCode::IncompleteRead;

inline std::unexpected<base::AppError> read_failure(std::string_view form,
                                                    std::string_view detail) {
  std::string message = "Property list is not readable (";
  message.append(form).append("): ").append(detail);
  return base::fail(base::make_error_owned(kReadErrorCode, std::move(message)));
}

// Runs a reader so that running out of memory is an error value, not an exception that
// ends the process.
template <typename Read>
base::Result<Value> guard_allocation(std::string_view form, Read&& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return read_failure(form, "out of memory");
  } catch (const std::length_error&) {
    return read_failure(form, "out of memory");
  }
}

}  // namespace vt::plist::detail
