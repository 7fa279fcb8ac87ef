#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/json_text.hpp"

namespace vt::base {
namespace {

TEST(AppError, SerializesCodeThenMessageAndNothingElse) {
  const struct {
    AppError error;
    std::string text;
  } cases[] = {
      {make_error("HOST", ""), R"({"code":"HOST","message":""})"},
      {make_error_owned("NETWORK", std::string("say \"hi\"\\\n\u00e9")),
       "{\"code\":\"NETWORK\",\"message\":\"say \\\"hi\\\"\\\\\\n\u00e9\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_text(serialize_app_error(c.error)), c.text);
    AppError copy = c.error;
    EXPECT_EQ(json_text(error_to_invoke_error(std::move(copy))), c.text);
  }
}

TEST(AppError, InvalidUtf8InAMessageIsReplacedWhenWritten) {
  EXPECT_EQ(json_text(error_to_invoke_error(make_error("HOST", "a\xff"))),
            "{\"code\":\"HOST\",\"message\":\"a\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace vt::base
