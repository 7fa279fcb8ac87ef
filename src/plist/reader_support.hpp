// What the three readers share: the error they answer and Unicode repair.
// Internal to the plist library.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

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

}  // namespace vt::plist::detail
