/*
 * Checks the size rule at its edges and the faults the in-memory store reports for oversized,
 * badly named and malformed entries.
 */
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vt::platform {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The 😀 cases show that units are counted, not characters or bytes: 640 of them make 1,280 units
// and fit, and one more letter makes 1,281.
TEST(CredentialStore, SecretsAreLimitedTo1280Utf16CodeUnits) {
  const std::pair<std::string, bool> cases[] = {
      {repeat("a", 1280), true},
      {repeat("a", 1281), false},
      {repeat("\xC3\xA9", 1280), true},         // é: one unit, two bytes
      {repeat("\xF0\x9F\x98\x80", 640), true},  // 😀: two units each
      {repeat("\xF0\x9F\x98\x80", 640) + "a", false},
      {"\xFF\xFE", false},  // not UTF-8
  };
  for (const auto& [secret, fits] : cases) EXPECT_EQ(secret_fits(secret), fits) << secret.size();
}

TEST(CredentialStore, MemoryStoreRefusesOversizedSecretsAndBadNames) {
  MemoryCredentialStore store;
  EXPECT_EQ(store.write("svc", "user", repeat("a", 1281)).error(), CredentialFault::Refused);
  // The length is given because a string built from the bare literal would stop at the NUL and
  // become "us".
  EXPECT_EQ(store.write("svc", std::string("us\0er", 5), "x").error(),
            CredentialFault::Unaddressable);
  EXPECT_EQ(store.read("svc", "user").error(), CredentialFault::NotFound);
  // Plants a byte that write would refuse, to reach the Malformed answer.
  store.put_raw("svc", "user", "\xFF");
  EXPECT_EQ(store.read("svc", "user").error(), CredentialFault::Malformed);
}

}  // namespace
}  // namespace vt::platform
