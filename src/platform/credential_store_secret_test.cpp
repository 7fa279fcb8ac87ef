// Runs against a real Secret Service: tests/support/with_keyring.sh starts
// gnome-keyring-daemon in a private D-Bus session and sets VT_SECRET_SERVICE_TEST.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credential_store.hpp"

namespace vt::platform {
namespace {

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so without the variable the tests
  // never reach a developer's own keyring.
  void SetUp() override {
    if (std::getenv("VT_SECRET_SERVICE_TEST") == nullptr) {
      GTEST_SKIP() << "needs the private keyring of tests/support/with_keyring.sh";
    }
  }
  // Built before SetUp runs, even for a test that is then skipped.
  std::shared_ptr<CredentialStore> store_ = make_secret_service_store();
};

// The first read expects NotFound, so the keyring must not hold this entry beforehand. The second
// write ends in ü (C3 BC) to show that text outside ASCII comes back byte for byte.
TEST_F(SecretServiceStoreTest, WritesReplacesReadsAndRemovesEntries) {
  EXPECT_EQ(store_->read("Vellumtide", "entry").error(), CredentialFault::NotFound);
  ASSERT_TRUE(store_->write("Vellumtide", "entry", "first").has_value());
  ASSERT_TRUE(store_->write("Vellumtide", "entry", "zweite \xC3\xBC").has_value());
  EXPECT_EQ(store_->read("Vellumtide", "entry").value(), "zweite \xC3\xBC");
  ASSERT_TRUE(store_->remove("Vellumtide", "entry").has_value());
  EXPECT_EQ(store_->read("Vellumtide", "entry").error(), CredentialFault::NotFound);
  EXPECT_EQ(store_->remove("Vellumtide", "entry").error(), CredentialFault::NotFound);
}

// The three entries differ pairwise in service, user or both, so a lookup that ignored either
// attribute would return the wrong secret. Two entries stay behind, under names the other tests do
// not use.
TEST_F(SecretServiceStoreTest, EntriesAreKeptApartByServiceAndUser) {
  ASSERT_TRUE(store_->write("Vellumtide", "token", "current").has_value());
  ASSERT_TRUE(store_->write("Ombrelune", "token", "legacy").has_value());
  ASSERT_TRUE(store_->write("Vellumtide", "login", "saved").has_value());
  EXPECT_EQ(store_->read("Vellumtide", "token").value(), "current");
  EXPECT_EQ(store_->read("Ombrelune", "token").value(), "legacy");
  ASSERT_TRUE(store_->remove("Ombrelune", "token").has_value());
  EXPECT_EQ(store_->read("Vellumtide", "token").value(), "current");
  EXPECT_EQ(store_->read("Vellumtide", "login").value(), "saved");
}

TEST_F(SecretServiceStoreTest, RefusesSecretsThatDoNotFit) {
  EXPECT_EQ(store_->write("Vellumtide", "big", std::string(1281, 'a')).error(),
            CredentialFault::Refused);
  // The refused write must leave nothing behind.
  EXPECT_EQ(store_->read("Vellumtide", "big").error(), CredentialFault::NotFound);
}

}  // namespace
}  // namespace vt::platform
