#include "account/rest.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/account_standin.hpp"
#include "account/sign_in.hpp"

namespace vt::account {
namespace {

using nlohmann::json;

class RestTest : public ::testing::Test {
 protected:
  // Runs once, before the first fixture is built, so client_ can be initialized from standin_. The
  // user and the compatibility row set here serve all the tests.
  static void SetUpTestSuite() {
    standin_ = new testing::AccountStandin();
    standin_->control("user", {{"email", "rest@example.com"}, {"password", "secret-1"}});
    standin_->control("settings",
                      {{"compat_rows", json::array({{{"product_type", "iPhone15,2"}}})}});
  }
  static void TearDownTestSuite() { delete standin_; }

  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own checks.
  void sign_in_user() { ASSERT_TRUE(sign_in(*client_, "rest@example.com", "secret-1", false)); }
  void script(json rule) {
    // Limits the rule to one request, so that a scripted reply does not spill over into the next
    // case.
    rule["times"] = 1;
    standin_->control("fail", rule);
  }

  static testing::AccountStandin* standin_;
  std::unique_ptr<AccountClient> client_ =
      standin_->client(std::make_shared<platform::MemoryCredentialStore>());
};

testing::AccountStandin* RestTest::standin_ = nullptr;

TEST_F(RestTest, SignedOutUserSendsNothing) {
  EXPECT_EQ(rest_get_json(*client_, "ios_compatibility").error(),
            base::make_error(base::ErrorCode::AuthRequired, "Please sign in"));
  // Tells a refusal by the gate from one by the service: nothing was sent at all.
  EXPECT_TRUE(standin_->requests("/rest/v1/ios_compatibility").empty());
}

TEST_F(RestTest, GetCarriesTheUsersTokenAndNoBody) {
  sign_in_user();
  const auto rows = rest_get_json(*client_, "ios_compatibility?select=product_type");
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(*rows, json::array({{{"product_type", "iPhone15,2"}}}));
  // The service is shared, so the last recorded request is the one made by this test.
  const json sent = standin_->requests("/rest/v1/ios_compatibility").back();
  EXPECT_EQ(sent["query"], "select=product_type");
  EXPECT_EQ(sent["headers"]["apikey"], standin_->key());
  const std::string bearer = sent["headers"]["authorization"];
  EXPECT_EQ(bearer, "Bearer " + client_->session.copy()->access_token);
  // The Prefer and Content-Type headers are added only along with a body, which a GET from
  // rest_get_json does not have.
  EXPECT_FALSE(sent["headers"].contains("prefer"));
  EXPECT_TRUE(sent["body"].is_null());
}

TEST_F(RestTest, InsertAsksForAMinimalReplyAndAConflictIsAFailure) {
  sign_in_user();
  const json row = {{"build_version", "22A3354"}, {"product_type", "iPhone16,1"}};
  ASSERT_TRUE(rest_request(*client_, "POST", "support_requests", row));
  const json sent = standin_->requests("/rest/v1/support_requests").back();
  EXPECT_EQ(sent["headers"]["prefer"], "return=minimal");
  EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  EXPECT_EQ(sent["body"], row);
  // Sending the same row again makes the service answer 409, which lies outside 200 to 299 and so
  // becomes a Network error with the status text.
  EXPECT_EQ(rest_request(*client_, "POST", "support_requests", row).error(),
            base::make_error(base::ErrorCode::Network, "Server returned 409 Conflict"));
}

TEST_F(RestTest, RepliesAreJudgedByStatusAndBody) {
  sign_in_user();
  const std::string path = "/rest/v1/ios_compatibility";
  // Status is judged before body. The empty and "<html>" bodies pass with 200 and then fail to
  // parse, while 201 with "7" shows that other success codes and a bare number are accepted. 300
  // is the first status above the range, and its valid "[]" does not save it. For 401 the
  // service's own message is not passed on, only the status.
  struct Case {
    json reply;
    base::Result<json> expected;
  } cases[] = {
      {{{"status", 200}, {"body", "[]"}}, json::array()},
      {{{"status", 200}, {"body", ""}},
       base::fail(base::make_error(base::ErrorCode::Network, "Unreadable server response"))},
      {{{"status", 200}, {"body", "<html>"}},
       base::fail(base::make_error(base::ErrorCode::Network, "Unreadable server response"))},
      {{{"status", 201}, {"body", "7"}}, json(7)},
      {{{"status", 300}, {"body", "[]"}},
       base::fail(
           base::make_error(base::ErrorCode::Network, "Server returned 300 Multiple Choices"))},
      {{{"status", 404}, {"body", "[]"}},
       base::fail(base::make_error(base::ErrorCode::Network, "Server returned 404 Not Found"))},
      {{{"status", 401}, {"body", {{"message", "JWT expired"}}}},
       base::fail(base::make_error(base::ErrorCode::Network, "Server returned 401 Unauthorized"))},
  };
  for (const Case& c : cases) {
    json rule = c.reply;
    rule["path"] = path;
    script(rule);
    // Printing the scripted reply names the failing case.
    EXPECT_EQ(rest_get_json(*client_, "ios_compatibility"), c.expected) << c.reply.dump();
  }
  EXPECT_TRUE(current_auth_state(*client_).signed_in);  // a 401 does not sign the user out
}

TEST_F(RestTest, TheServiceFiltersAndItsRefusalsOfColumnsAreFailures) {
  sign_in_user();
  const base::AppError bad_request =
      base::make_error(base::ErrorCode::Network, "Server returned 400 Bad Request");
  // Ends in "eq." so that each check can append the model to filter by.
  const std::string select = "ios_compatibility?select=product_type&product_type=eq.";
  EXPECT_EQ(rest_get_json(*client_, select + "iPhone15,2"),
            json::array({{{"product_type", "iPhone15,2"}}}));
  // A filter that matches nothing is a success with an empty array, not an error.
  EXPECT_EQ(rest_get_json(*client_, select + "iPhone16,1"), json::array());
  // The table has no "model" column, and selecting it is refused with 400 rather than ignored.
  EXPECT_EQ(rest_get_json(*client_, "ios_compatibility?select=model").error(), bad_request);
  const json rows[] = {
      {{"product_type", "iPhone16,1"}},  // without its build
      {{"build_version", "22A3354"},
       {"product_type", "iPhone16,1"},
       {"model", "x"}},  // a column the table lacks
  };
  for (const json& row : rows) {
    EXPECT_EQ(rest_request(*client_, "POST", "support_requests", row).error(), bad_request) << row;
  }
}

TEST_F(RestTest, UnconfiguredClientIsRefusedByTheGate) {
  // The missing configuration is the first thing the gate checks, so neither the empty store nor
  // the default HttpsClient is used, and rest_request never reaches the lines that dereference the
  // configuration.
  AccountClient unconfigured(std::nullopt, platform::HttpsClient(),
                             std::make_shared<platform::MemoryCredentialStore>());
  EXPECT_EQ(rest_get_json(unconfigured, "ios_compatibility").error().code,
            base::ErrorCode::AuthNotConfigured);
}

}  // namespace
}  // namespace vt::account
