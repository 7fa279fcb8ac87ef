#include "base/error.hpp"

#include <ostream>

namespace vt::base {

AppError make_error(ErrorCode code, std::string_view message) {
  return AppError{code, std::string(message)};
}

AppError make_error_owned(ErrorCode code, std::string&& message) {
  return AppError{code, std::move(message)};
}

nlohmann::ordered_json serialize_app_error(const AppError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = error_code_text(error.code);
  out["message"] = error.message;
  return out;
}

nlohmann::json error_to_invoke_error(AppError&& error) {
  // A code text and a string, so building the object cannot fail; texts that are
  // not valid UTF-8 are replaced when the answer is written out (see json_text).
  nlohmann::json out = nlohmann::json::object();
  out["code"] = error_code_text(error.code);
  out["message"] = std::move(error.message);
  return out;
}

void PrintTo(const AppError& error, std::ostream* out) {
  *out << error_code_text(error.code) << " \"" << error.message << "\"";
}

}  // namespace vt::base
