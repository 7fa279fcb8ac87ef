#include "account/session.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../../tests/support/account_standin.hpp"
#include "account/sign_in.hpp"

namespace vt::account {
namespace {

using nlohmann::json;
using platform::MemoryCredentialStore;
using Clock = std::chrono::steady_clock;

// Errors are compared whole, code and message, so a changed wording fails these tests too. This
// one is expected where the gate has no stored token or session to work with.
const base::AppError kPleaseSignIn =
    base::make_error(base::ErrorCode::AuthRequired, "Please sign in");
// Expected when the refresh grant was refused. The code is the same as above, so only the message
// tells the two cases apart.
const base::AppError kExpired =
    base::make_error(base::ErrorCode::AuthRequired, "Your sign-in expired. Please sign in again.");

class SessionTest : public ::testing::Test {
 protected:
  // One stand-in for the whole suite: starting it makes a certificate authority.
  static void SetUpTestSuite() { standin_ = new testing::AccountStandin(); }
  static void TearDownTestSuite() { delete standin_; }

  void SetUp() override {
    email_ = "user" + std::to_string(next_user_++) + "@example.com";
    standin_->control("user", {{"email", email_}, {"password", "secret-1"}});
    // Also repairs the setting if an earlier test stopped inside sign_in_stale() while the
    // lifetime was still 0.
    standin_->control("settings", {{"expires_in", 3600}});
  }

  // Signed in with a session that is already stale, so the next gate refreshes.
  void sign_in_stale() {
    // The lifetime of 0 is meant for the sign-in below alone. It goes back to 3600 before any gate
    // runs, so that a refreshed session comes out fresh.
    standin_->control("settings", {{"expires_in", 0}});
    ASSERT_TRUE(sign_in(*client_, email_, "secret-1", false));
    standin_->control("settings", {{"expires_in", 3600}});
    ASSERT_FALSE(session_is_fresh(*client_));
  }

  // Reads the store directly, not through the client, so a test can compare the token before and
  // after a gate.
  std::optional<std::string> stored_token() {
    auto token = store_->read(kCredentialService, kRefreshTokenUser);
    return token ? std::optional(*token) : std::nullopt;
  }

  // Password grants go to the same path, so the query has to tell the two apart. Tests compare the
  // result with a count taken beforehand, never with a fixed number.
  std::size_t refresh_requests() {
    std::size_t count = 0;
    for (const auto& r : standin_->requests("/auth/v1/token")) {
      if (r["query"] == "grant_type=refresh_token") ++count;
    }
    return count;
  }

  void wait_for_refresh_requests(std::size_t count) {
    while (refresh_requests() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  static testing::AccountStandin* standin_;
  static int next_user_;
  std::string email_;
  // Must stay declared before client_, whose initialiser uses it. The test's own handle lets it
  // change the store without the client taking part.
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  std::unique_ptr<AccountClient> client_ = standin_->client(store_);
};

testing::AccountStandin* SessionTest::standin_ = nullptr;
int SessionTest::next_user_ = 0;

TEST(SessionExpiry, SaturatesAtTheClocksLastInstant) {
  const auto now = Clock::now();
  EXPECT_EQ(expiry_after(now, 90), now + std::chrono::seconds(90));
  // Added without a check, such a lifetime would overflow the clock's signed count; the expiry
  // stops at the last instant instead.
  EXPECT_EQ(expiry_after(now, UINT64_MAX), Clock::time_point::max());
  // This number fits the signed type, but overflows once it is converted to a clock that ticks
  // faster than once a second.
  EXPECT_EQ(expiry_after(now, static_cast<std::uint64_t>(INT64_MAX)), Clock::time_point::max());

  AccountClient client(make_account_config("https://p.example", "k"), platform::HttpsClient(),
                       std::make_shared<MemoryCredentialStore>());
  // The session is stored directly and is fresh, so the gate below has nothing to refresh and the
  // made-up service address is never needed.
  ASSERT_TRUE(store_session(client, {"access", "refresh", UINT64_MAX, nullptr}));
  EXPECT_TRUE(session_is_fresh(client));
  EXPECT_TRUE(require_session(client));
}

// Fixes the margin of freshness: a session with 60 seconds left already needs a refresh, one with
// 3600 does not.
TEST(SessionExpiry, SixtySecondsLeftIsStale) {
  AccountClient client(make_account_config("https://p.example", "k"), platform::HttpsClient(),
                       std::make_shared<MemoryCredentialStore>());
  ASSERT_TRUE(store_session(client, {"access", "refresh", 60, {{"email", "a@b.c"}}}));
  EXPECT_FALSE(session_is_fresh(client));
  ASSERT_TRUE(store_session(client, {"access", "refresh", 3600, nullptr}));
  EXPECT_TRUE(session_is_fresh(client));
  // The second session replaced the first together with its user. With a null user the view has no
  // email key at all, rather than an empty one.
  EXPECT_EQ(auth_state_to_json(current_auth_state(client)).dump(),
            R"({"configured":true,"signedIn":true})");
}

// The client has neither configuration nor session, and the error names the first, so a missing
// configuration takes precedence over a missing sign-in.
TEST(SessionGate, UnconfiguredClientFailsWithoutSending) {
  AccountClient client(std::nullopt, platform::HttpsClient(),
                       std::make_shared<MemoryCredentialStore>());
  EXPECT_EQ(require_session(client).error(),
            base::make_error(base::ErrorCode::AuthNotConfigured,
                             "Sign-in is not configured on this PC yet"));
}

TEST_F(SessionTest, StaleSessionWithoutStoredTokenStaysButTheGateAsksToSignIn) {
  sign_in_stale();
  (void)store_->remove(kCredentialService, kRefreshTokenUser);
  // With no token to refresh from, the gate fails but does not end the session. The view reports
  // that a session is held, not that it is fresh.
  EXPECT_EQ(require_session(*client_).error(), kPleaseSignIn);
  EXPECT_TRUE(current_auth_state(*client_).signed_in);
}

TEST_F(SessionTest, ConcurrentGatesMakeExactlyOneRefresh) {
  sign_in_stale();
  const std::size_t before = refresh_requests();
  const auto old_token = stored_token();
  // Holding the reply keeps the first refresh open while the other threads arrive. Without it that
  // refresh could be over before they start, and the test would pass without any overlap.
  standin_->control("hold", {{"path", "/auth/v1/token"}, {"query", "refresh_token"}});
  std::vector<base::Status> results(4);
  std::vector<std::thread> gates;
  // Each thread writes its own element of a vector that no longer grows, so no lock is needed. The
  // joins make the writes visible to the checks.
  for (auto& result : results) gates.emplace_back([&] { result = require_session(*client_); });
  wait_for_refresh_requests(before + 1);
  standin_->control("release");
  for (auto& gate : gates) gate.join();
  for (const auto& result : results) EXPECT_TRUE(result);
  // Four gates share one request; if each had refreshed for itself, the count would be before + 4.
  EXPECT_EQ(refresh_requests(), before + 1);
  EXPECT_TRUE(session_is_fresh(*client_));
  EXPECT_NE(stored_token(), old_token);  // the rotated token replaced the old one
  EXPECT_EQ(current_auth_state(*client_).email, email_);
}

TEST_F(SessionTest, SignOutWinsOverARefreshInFlight) {
  sign_in_stale();
  const std::size_t before = refresh_requests();
  standin_->control("hold", {{"path", "/auth/v1/token"}, {"query", "refresh_token"}});
  base::Status gate;
  std::thread refreshing([&] { gate = require_session(*client_); });
  wait_for_refresh_requests(before + 1);
  // The refresh reply is still held here and is released only afterwards, so sign_out() has to
  // return without waiting for the refresh.
  const AuthState after = sign_out(*client_);
  standin_->control("release");
  refreshing.join();

  EXPECT_FALSE(after.signed_in);
  // The late reply is a good one, yet it must not bring the session back: the waiting gate fails,
  // and neither session nor token is stored again.
  EXPECT_EQ(gate.error(), kPleaseSignIn);
  EXPECT_FALSE(current_auth_state(*client_).signed_in);
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(require_session(*client_).error(), kPleaseSignIn);
}

TEST_F(SessionTest, RefusedRefreshSignsOut) {
  struct Case {
    const char* what;
    json failure;  // scripted reply of the refresh grant; null: the stand-in's own refusal
  } cases[] = {
      {"token the service no longer knows", nullptr},
      {"service failure", {{"status", 500}, {"body", "<html>oops</html>"}}},
  };
  for (const Case& c : cases) {
    // Each case ends the session, so the next one needs a sign-in of its own.
    sign_in_stale();
    if (c.failure.is_null()) {
      // Changes the store alone. The gate takes the refresh token from there, so this is the one
      // it sends.
      ASSERT_TRUE(store_->write(kCredentialService, kRefreshTokenUser, "rt-unknown"));
    } else {
      json rule = c.failure;
      rule["path"] = "/auth/v1/token";
      rule["query"] = "refresh_token";
      // One use, so that this gate spends the rule and later requests are answered normally.
      rule["times"] = 1;
      standin_->control("fail", rule);
    }
    // A 500 reply ends the session just as a refusal does. When no reply comes at all, the session
    // is kept, as UnreachableServiceKeepsEverythingForTheNextGate shows.
    EXPECT_EQ(require_session(*client_).error(), kExpired) << c.what;
    EXPECT_FALSE(current_auth_state(*client_).signed_in) << c.what;
    EXPECT_EQ(stored_token(), std::nullopt) << c.what;
  }
}

// Another process holding the token this one has just rotated, as when two windows
// refresh at once: the service gives it a session within its reuse window, and after it
// takes the reuse for theft and refuses.
TEST_F(SessionTest, RotatedTokenWorksElsewhereOnlyWithinTheReuseWindow) {
  sign_in_stale();
  // Copied before the gate below, which replaces it in the store.
  const auto rotated = stored_token();
  ASSERT_TRUE(require_session(*client_));
  for (const auto& [window, works] : {std::pair{10, true}, std::pair{0, false}}) {
    standin_->control("settings", {{"reuse_interval", window}});
    // A separate store and client play the other process; both rounds offer the same old token.
    auto store = std::make_shared<MemoryCredentialStore>();
    ASSERT_TRUE(store->write(kCredentialService, kRefreshTokenUser, *rotated));
    auto other = standin_->client(store);
    const base::Status gate = require_session(*other);
    EXPECT_EQ(gate.has_value(), works) << window;
    EXPECT_EQ(current_auth_state(*other).signed_in, works) << window;
    EXPECT_EQ(store->read(kCredentialService, kRefreshTokenUser).has_value(), works) << window;
  }
  standin_->control("settings", {{"reuse_interval", 10}});
}

TEST_F(SessionTest, UnusableTokenReplyKeepsTheStoredToken) {
  sign_in_stale();
  const auto token = stored_token();
  // The status is 200 but the body has no refresh_token, so it does not decode. That is no refusal
  // of the token, so token and session both stay.
  standin_->control("fail", {{"path", "/auth/v1/token"},
                             {"query", "refresh_token"},
                             {"status", 200},
                             {"body", {{"access_token", "a"}, {"expires_in", 3600}}},
                             {"times", 1}});
  EXPECT_EQ(require_session(*client_).error(),
            base::make_error(base::ErrorCode::AuthFailed, "Unexpected sign-in response"));
  EXPECT_EQ(stored_token(), token);
  EXPECT_TRUE(current_auth_state(*client_).signed_in);
}

TEST_F(SessionTest, UnreachableServiceKeepsEverythingForTheNextGate) {
  sign_in_stale();
  const auto token = stored_token();
  // This client shares the store but holds no session, so its gate must go to the stored token and
  // try the service. Nothing is expected to listen on port 1, so no reply comes.
  AccountClient offline(make_account_config("https://127.0.0.1:1", standin_->key()),
                        platform::HttpsClient(standin_->ca_file()), store_);
  EXPECT_EQ(require_session(offline).error().code, base::ErrorCode::Network);
  EXPECT_EQ(stored_token(), token);

  EXPECT_TRUE(require_session(*client_));  // the service is back: the token still works
  EXPECT_NE(stored_token(), token);
}

TEST_F(SessionTest, StoreThatRefusesTheNewTokenLeavesTheSessionAsItWas) {
  sign_in_stale();
  const auto token = stored_token();
  // The service answers the refresh properly and only saving the new token fails. The session in
  // memory must not get ahead of the store, so it stays stale beside the old token.
  store_->set_refuse_writes(true);
  EXPECT_EQ(require_session(*client_).error(),
            base::make_error(base::ErrorCode::Host,
                             "Could not save the sign-in to the keyring"));
  EXPECT_EQ(stored_token(), token);
  EXPECT_FALSE(session_is_fresh(*client_));
  EXPECT_TRUE(current_auth_state(*client_).signed_in);
}

TEST_F(SessionTest, ReplyHeadThatNeverComesIsNetworkAndABodyCutShortIsNoTokenReply) {
  auto impatient = standin_->client(store_, std::chrono::milliseconds(800));
  // The hold is lifted only after sign_in() has returned, so the client has to give up by itself,
  // well before any reply head.
  standin_->control("hold", {{"path", "/auth/v1/token"}, {"query", "password"}});
  EXPECT_EQ(sign_in(*impatient, email_, "secret-1", false).error().code, base::ErrorCode::Network);
  standin_->control("release");

  // Now the head arrives with status 200 and the body is held. The service was reached, so the
  // error changes from Network to an unexpected response.
  standin_->control("fail", {{"path", "/auth/v1/token"},
                             {"query", "password"},
                             {"status", 200},
                             {"body", {{"access_token", "a"}}},
                             {"hold", "body"},
                             {"times", 1}});
  EXPECT_EQ(sign_in(*impatient, email_, "secret-1", false).error(),
            base::make_error(base::ErrorCode::AuthFailed, "Unexpected sign-in response"));
  standin_->control("release");
  EXPECT_FALSE(current_auth_state(*impatient).signed_in);
}

TEST_F(SessionTest, RedirectIsNotFollowed) {
  standin_->control("fail", {{"path", "/auth/v1/recover"},
                             {"status", 302},
                             {"headers", {{"Location", standin_->url() + "/auth/v1/elsewhere"}}},
                             {"times", 1}});
  EXPECT_EQ(request_password_reset(*client_, email_).error(),
            base::make_error(base::ErrorCode::AuthFailed,
                             "Sign-in service returned an error (302 Found)."));
  EXPECT_TRUE(standin_->requests("/auth/v1/elsewhere").empty());
}

TEST_F(SessionTest, ServerNotSignedByATrustedAuthorityIsNotReached) {
  AccountClient trusting_system(make_account_config(standin_->url(), standin_->key()),
                                platform::HttpsClient(), store_);
  EXPECT_EQ(
      sign_in(trusting_system, email_, "secret-1", false).error(),
      base::make_error(base::ErrorCode::Network,
                       "Could not reach the sign-in service. Check your internet connection."));
}

}  // namespace
}  // namespace vt::account
