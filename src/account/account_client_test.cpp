/*
 * Checks the two pure decisions of the account client: which settings configure sign-in, and which
 * error an unsuccessful reply becomes. Both are tables of cases run through one loop, so a new
 * rule usually needs just a new row. No request is sent and no AccountClient is built.
 */
#include "account/account_client.hpp"

#include <gtest/gtest.h>

#include "base/trim.hpp"

namespace vt::account {
namespace {

using nlohmann::json;

TEST(MakeAccountConfig, ConfiguresOnlyUsableSettings) {
  const std::string key = "sb_publishable_abcdefghijklmnopqrstuvwxyz01234";
  struct Case {
    const char* url;
    std::string key;
    std::optional<std::string> base_url;  // none: not configured
  } cases[] = {
      {"  https://project.example.co///  ", key, "https://project.example.co"},
      {"https://", key, std::nullopt},  // the trailing slashes go first
      {"https://x", key, "https://x"},
      {"https://p.example.co", "  " + key + "\t", "https://p.example.co"},
      {"http://p.example.co", key, std::nullopt},
      {"HTTPS://p.example.co", key, std::nullopt},
      {"https:/", key, std::nullopt},
      {"https://YOUR_PROJECT.example.co", key, std::nullopt},
      {"https://p.example.co", "YOUR_PUBLISHABLE_KEY", std::nullopt},
      {"https://p.example.co", " \t ", std::nullopt},
      {"https://p.example.co", "sb_secret_0123456789", std::nullopt},
      {"https://p.example.co", "sb_secre", "https://p.example.co"},
  };
  for (const Case& c : cases) {
    const auto config = make_account_config(c.url, c.key);
    // An assertion rather than an expectation, because the lines below dereference both optionals.
    // The first row that disagrees therefore ends the test, and its URL and key are printed to
    // identify it.
    ASSERT_EQ(config.has_value(), c.base_url.has_value()) << c.url << " " << c.key;
    if (!config) continue;
    EXPECT_EQ(config->base_url, *c.base_url);
    // The expected key is trimmed with the same function the code uses, so this shows that
    // trimming is applied, not which characters count as space.
    EXPECT_EQ(config->publishable_key, std::string(base::trim_unicode_space(c.key)));
  }
}

// Both variables are removed first, so that values set on the machine running the test cannot
// configure sign-in and change the outcome.
TEST(MakeAccountConfig, BuiltInPlaceholdersLeaveSignInUnconfigured) {
  ::unsetenv("VT_ACCOUNT_URL");
  ::unsetenv("VT_ACCOUNT_KEY");
  const AccountSettings settings = account_settings();
  EXPECT_FALSE(make_account_config(settings.base_url, settings.publishable_key));
}

// Several rows satisfy more than one rule or key and so pin the order: a 400 with code
// email_not_confirmed and text "Invalid login" must give InvalidCredentials, and "message" must
// win over "error". Moving a rule in map_auth_error shows up here.
TEST(MapAuthError, FirstMatchingRuleDecides) {
  const std::string incorrect = "Email or password is incorrect.";
  // The bodies also cover shapes that give no text: null, an array, an empty object, and an object
  // with only an unknown code. For these the message must be built from the status, including 599,
  // which has no standard name.
  struct Case {
    long status;
    json body;
    base::ErrorCode code;
    std::string message;
  } cases[] = {
      {400,
       {{"error_code", "invalid_credentials"}, {"msg", "whatever"}},
       base::ErrorCode::InvalidCredentials,
       incorrect},
      {422,
       {{"error_code", "invalid_credentials"}},
       base::ErrorCode::InvalidCredentials,
       incorrect},
      {400,
       {{"error_description", "INVALID Login credentials"}},
       base::ErrorCode::InvalidCredentials,
       incorrect},
      {401,
       {{"error_description", "Invalid login credentials"}},
       base::ErrorCode::AuthFailed,
       "Invalid login credentials"},
      {400,
       {{"error_code", "email_not_confirmed"}, {"msg", "Invalid login"}},
       base::ErrorCode::InvalidCredentials,
       incorrect},
      {400,
       {{"error_code", "email_not_confirmed"}},
       base::ErrorCode::EmailNotConfirmed,
       "Confirm your email first, using the link we emailed you. Check your spam folder too."},
      {422,
       {{"error_code", "user_already_exists"}, {"msg", "User already registered"}},
       base::ErrorCode::AuthFailed,
       "An account with this email already exists. Try signing in."},
      {422,
       {{"error_code", "weak_password"}, {"msg", "At least 6 characters."}},
       base::ErrorCode::AuthFailed,
       "Choose a stronger password. At least 6 characters."},
      {422,
       {{"error_code", "weak_password"}},
       base::ErrorCode::AuthFailed,
       "Choose a stronger password. "},
      {429,
       {{"error_code", "over_request_rate_limit"}},
       base::ErrorCode::AuthFailed,
       "Too many attempts. Wait a minute and try again."},
      {429,
       {{"error_code", "over_email_send_rate_limit"}, {"msg", "x"}},
       base::ErrorCode::AuthFailed,
       "Too many attempts. Wait a minute and try again."},
      {400,
       {{"error_code", "Invalid_Credentials"}, {"msg", "Bad"}},
       base::ErrorCode::AuthFailed,
       "Bad"},
      {400, {{"error_code", 5}, {"error", "Bad"}}, base::ErrorCode::AuthFailed, "Bad"},
      {400,
       {{"error_description", 7}, {"msg", "From msg"}},
       base::ErrorCode::AuthFailed,
       "From msg"},
      {400,
       {{"message", "From message"}, {"error", "From error"}},
       base::ErrorCode::AuthFailed,
       "From message"},
      {502, nullptr, base::ErrorCode::AuthFailed,
       "Sign-in service returned an error (502 Bad Gateway)."},
      {500, json::array({"msg"}), base::ErrorCode::AuthFailed,
       "Sign-in service returned an error (500 Internal Server Error)."},
      {418,
       {{"error_code", "unknown_code"}},
       base::ErrorCode::AuthFailed,
       "Sign-in service returned an error (418 I'm a teapot)."},
      {599, json::object(), base::ErrorCode::AuthFailed,
       "Sign-in service returned an error (599 <unknown status code>)."},
  };
  // Code and message are separate expectations, so one run reports every row that differs, each
  // with its status and body.
  for (const Case& c : cases) {
    const base::AppError error = map_auth_error(c.status, c.body);
    EXPECT_EQ(error.code, c.code) << c.status << " " << c.body.dump();
    EXPECT_EQ(error.message, c.message) << c.status << " " << c.body.dump();
  }
}

}  // namespace
}  // namespace vt::account
