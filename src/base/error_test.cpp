/*
 * Checks the JSON form of AppError and ErrorCode as exact text, so key order, escaping and extra
 * members all count. Both serializers are held to the same expected string.
 */
#include "base/error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json_text.hpp"

namespace vt::base {
namespace {

TEST(AppError, SerializesCodeThenMessageAndNothingElse) {
  const struct {
    AppError error;
    std::string text;
  } cases[] = {
      {make_error(ErrorCode::Host, ""), R"({"code":"HOST","message":""})"},
      {make_error_owned(ErrorCode::Network, std::string("say \"hi\"\\\n\u00e9")),
       "{\"code\":\"NETWORK\",\"message\":\"say \\\"hi\\\"\\\\\\n\u00e9\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text(serialize_app_error(c.error)), c.text);
    // error_to_invoke_error moves the message out of its argument, and the table's entries are
    // const, so it is given a copy.
    AppError copy = c.error;
    EXPECT_EQ(json_text(error_to_invoke_error(std::move(copy))), c.text);
  }
}

TEST(ErrorCode, TravelsAsItsUpperSnakeText) {
  const struct {
    ErrorCode code;
    const char* text;
  } cases[] = {
      {ErrorCode::AppleDevicesNotFound, "APPLE_DEVICES_NOT_FOUND"},
      {ErrorCode::AuthRequired, "AUTH_REQUIRED"},
      {ErrorCode::Conflict, "CONFLICT"},
      {ErrorCode::OutcomeUnknown, "OUTCOME_UNKNOWN"},
      {ErrorCode::Usb, "USB"},
      {ErrorCode::WingetMissing, "WINGET_MISSING"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_code_text(c.code), c.text);
    // Placed in JSON directly, a code is its text too, never the enumerator's number.
    EXPECT_EQ(json_text(nlohmann::json{{"code", c.code}}),
              fmt::format(R"({{"code":"{}"}})", c.text));
    // to_json is a template over the JSON type, so the ordered type is a separate instantiation
    // and is checked too.
    EXPECT_EQ(json_text(nlohmann::ordered_json{{"code", c.code}}),
              fmt::format(R"({{"code":"{}"}})", c.text));
  }
}

TEST(AppError, InvalidUtf8InAMessageIsReplacedWhenWritten) {
  // 0xff never occurs in UTF-8; the expected bytes ef bf bd are U+FFFD, the replacement character.
  EXPECT_EQ(json_text(error_to_invoke_error(make_error(ErrorCode::Host, "a\xff"))),
            "{\"code\":\"HOST\",\"message\":\"a\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace vt::base
