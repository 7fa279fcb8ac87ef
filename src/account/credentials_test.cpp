/*
 * Runs Credentials over an in-memory store that is new for each test. The tests seed entries
 * directly or make the store refuse, then check both what is returned and which entries remain
 * under the current and legacy names.
 */
#include "account/credentials.hpp"

#include <gtest/gtest.h>

namespace vt::account {
namespace {

using platform::MemoryCredentialStore;

class CredentialsTest : public ::testing::Test {
 protected:
  // Must stay declared before credentials_, whose initializer copies this pointer. The test keeps
  // its own share to look behind the class.
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  Credentials credentials_{store_};

  bool has_current() { return store_->contains(kCredentialService, kRefreshTokenUser); }
  bool has_legacy() { return store_->contains(kLegacyCredentialService, kRefreshTokenUser); }
  void put_legacy(std::string token) {
    store_->put_raw(kLegacyCredentialService, kRefreshTokenUser, std::move(token));
  }
};

TEST_F(CredentialsTest, LegacyTokenMovesToTheCurrentNameOnFirstRead) {
  put_legacy("legacy-token");
  EXPECT_EQ(credentials_.load_refresh_token(), "legacy-token");
  EXPECT_TRUE(has_current());
  EXPECT_FALSE(has_legacy());
  EXPECT_EQ(store_->read(kCredentialService, kRefreshTokenUser).value(), "legacy-token");
  // This second read is answered from the current name, as the legacy entry is gone.
  EXPECT_EQ(credentials_.load_refresh_token(), "legacy-token");
}

TEST_F(CredentialsTest, CurrentTokenWinsAndLegacyStaysUntilDeleted) {
  put_legacy("legacy-token");
  ASSERT_TRUE(credentials_.save_refresh_token("current-token"));
  EXPECT_EQ(credentials_.load_refresh_token(), "current-token");
  EXPECT_TRUE(has_legacy());
  // Both names have to go: if the legacy entry survived, the next load would bring the old token
  // back after a sign-out.
  credentials_.delete_refresh_token();
  EXPECT_FALSE(has_current());
  EXPECT_FALSE(has_legacy());
  EXPECT_EQ(credentials_.load_refresh_token(), std::nullopt);
  credentials_.delete_refresh_token();  // nothing there: no report, no harm
}

TEST_F(CredentialsTest, LegacyTokenThatCannotBeMovedIsReturnedAndKept) {
  put_legacy("legacy-token");
  store_->set_refuse_writes(true);
  EXPECT_EQ(credentials_.load_refresh_token(), "legacy-token");
  EXPECT_TRUE(has_legacy());
  EXPECT_FALSE(has_current());
  store_->set_refuse_writes(false);
  // Possible only because the refused move left the legacy entry in place; this read completes it.
  EXPECT_EQ(credentials_.load_refresh_token(), "legacy-token");
  EXPECT_FALSE(has_legacy());
}

TEST_F(CredentialsTest, SavingTheRefreshTokenReportsTheStoresRefusal) {
  store_->set_unavailable(true);
  const auto saved = credentials_.save_refresh_token("token");
  ASSERT_FALSE(saved);
  // The expected message is the one for faults other than Unaddressable, so this store must report
  // being unavailable as such a fault.
  EXPECT_EQ(saved.error(),
            base::make_error(base::ErrorCode::Host,
                             "Could not save the sign-in to the keyring"));
  EXPECT_EQ(credentials_.load_refresh_token(), std::nullopt);
}

TEST_F(CredentialsTest, SavedLoginRoundTripsAndMalformedSecretsCountAsNone) {
  credentials_.save_saved_login("a@b.c", "pass \"word\"");
  const auto login = credentials_.load_saved_login();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->email, "a@b.c");
  EXPECT_EQ(login->password, "pass \"word\"");
  // Fixes the exact stored text, key order and escaped quotes included.
  EXPECT_EQ(store_->read(kCredentialService, kSavedLoginUser).value(),
            R"({"email":"a@b.c","password":"pass \"word\""})");

  // In turn: no JSON at all, a password that is a number, a missing password, and an array in
  // place of the object.
  for (const char* secret : {"not json", R"({"email":"a@b.c","password":5})",
                             R"({"email":"a@b.c"})", R"(["a@b.c","pw"])"}) {
    store_->put_raw(kCredentialService, kSavedLoginUser, secret);
    EXPECT_FALSE(credentials_.load_saved_login()) << secret;
  }
}

TEST_F(CredentialsTest, SavedLoginTooLargeForTheStoreIsSilentlyNotSaved) {
  // The save returns nothing, so the only sign of the refusal is that the load finds no login.
  credentials_.save_saved_login("a@b.c", std::string(1300, 'p'));
  EXPECT_FALSE(credentials_.load_saved_login());
}

}  // namespace
}  // namespace vt::account
