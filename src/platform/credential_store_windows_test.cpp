// Credential Manager itself (Wine keeps it in the prefix's registry), read back both
// through the store and through the Windows API, as another program would see it.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <wincred.h>

#include <cstring>
#include <vector>

#include "platform/credential_store.hpp"

namespace vt::platform {
namespace {

constexpr std::string_view kService = "Vellumtide";

// The parts of a credential the tests compare, copied out so that they outlive the buffer Windows
// returns.
struct RawCredential {
  DWORD type;
  std::wstring user_name;
  DWORD persist;
  DWORD attribute_count;
  bool has_alias;
  bool has_comment;
  std::vector<unsigned char> blob;
};

// Reads past the store, so a test sees what was really written. Any failure gives no value, not
// just a missing entry.
std::optional<RawCredential> read_raw(const std::wstring& target) {
  PCREDENTIALW found = nullptr;
  if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) return std::nullopt;
  RawCredential raw{found->Type,
                    found->UserName ? found->UserName : L"",
                    found->Persist,
                    found->AttributeCount,
                    found->TargetAlias != nullptr && *found->TargetAlias != L'\0',
                    found->Comment != nullptr && *found->Comment != L'\0',
                    {found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize}};
  ::CredFree(found);
  return raw;
}

// Writes arbitrary bytes, which the store's own write would not let through. It returns void
// because ASSERT_TRUE needs that, and a failure ends only this helper, not the test that called
// it.
void write_raw(const std::wstring& target, const void* blob, DWORD size) {
  std::wstring name = target;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.CredentialBlobSize = size;
  // The structure wants a writable pointer although the blob is only input here, hence the cast.
  credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(::CredWriteW(&credential, 0));
}

// UTF-16LE bytes of a text given as UTF-16.
std::vector<unsigned char> le_bytes(std::u16string_view text) {
  std::vector<unsigned char> bytes;
  for (const char16_t unit : text) {
    // Low byte first: ë (U+00EB) becomes EB 00, and 🔑, the pair D83D DD11, becomes 3D D8 11 DD.
    bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
    bytes.push_back(static_cast<unsigned char>(unit >> 8));
  }
  return bytes;
}

TEST(CredentialManager, WritesReadsReplacesAndDeletesEntries) {
  const auto store = make_credential_manager_store();
  // A name with non-ASCII characters addresses its own entry like any other.
  const std::pair<std::string, std::wstring> names[] = {
      {"supabase-refresh-token", L"supabase-refresh-token.Vellumtide"},
      {"nutzer-\xc3\xbc-\xe6\x97\xa5\xe6\x9c\xac", L"nutzer-\u00fc-\u65e5\u672c.Vellumtide"}};
  for (const auto& [user, target] : names) {
    // Clears what an interrupted run may have left. The result is ignored, as there is usually
    // nothing to remove.
    store->remove(kService, user);
    EXPECT_EQ(store->read(kService, user).error(), CredentialFault::NotFound) << user;
    ASSERT_TRUE(store->write(kService, user, "first")) << user;
    EXPECT_EQ(store->read(kService, user).value(), "first");
    // The second write goes to the same name and must win over "first". Its text mixes a
    // three-byte and a four-byte character, so the conversion is tried both with and without a
    // surrogate pair.
    ASSERT_TRUE(store->write(kService, user, "second \xe2\x9c\x93 \xf0\x9f\x94\x91"));
    EXPECT_EQ(store->read(kService, user).value(), "second \xe2\x9c\x93 \xf0\x9f\x94\x91");
    // The target is spelled out in the table above, which pins the order of user and service and
    // the widening of the non-ASCII name.
    EXPECT_TRUE(read_raw(target).has_value()) << user;
    EXPECT_TRUE(store->remove(kService, user));
    EXPECT_EQ(store->read(kService, user).error(), CredentialFault::NotFound);
    EXPECT_EQ(store->remove(kService, user).error(), CredentialFault::NotFound);
  }
}

// Pins the stored form field by field, because other programs and entries already saved depend on
// it and a round trip through the store would not notice a change.
TEST(CredentialManager, StoresAGenericEnterpriseCredentialWithTheSecretInUtf16) {
  const auto store = make_credential_manager_store();
  ASSERT_TRUE(
      store->write(kService, "saved-login",
                   "{\"email\":\"zo\xc3\xab@example.com\",\"password\":\"\xf0\x9f\x94\x91\"}"));
  const auto raw = read_raw(L"saved-login.Vellumtide");
  // Stops here if the entry is missing, since the lines below dereference it.
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->type, DWORD{CRED_TYPE_GENERIC});
  EXPECT_EQ(raw->user_name, L"saved-login");
  EXPECT_EQ(raw->persist, DWORD{CRED_PERSIST_ENTERPRISE});
  EXPECT_EQ(raw->attribute_count, 0u);
  EXPECT_FALSE(raw->has_alias);
  EXPECT_TRUE(raw->has_comment);
  // No byte-order mark and no terminating zero.
  EXPECT_EQ(raw->blob,
            le_bytes(u"{\"email\":\"zo\u00eb@example.com\",\"password\":\"\U0001F511\"}"));
  store->remove(kService, "saved-login");
}

TEST(CredentialManager, HoldsSecretsUpTo2560BytesOfUtf16) {
  const auto store = make_credential_manager_store();
  // 1,278 units and a character that takes two: exactly the limit.
  const std::string at_limit = std::string(1278, 'a') + "\xf0\x9f\x94\x91";
  ASSERT_TRUE(store->write(kService, "limit", at_limit));
  EXPECT_EQ(store->read(kService, "limit").value(), at_limit);
  // 1,278 letters and two units for the key make 1,280 units, at two bytes each.
  EXPECT_EQ(read_raw(L"limit.Vellumtide")->blob.size(), 2560u);
  // One letter more makes 1,281 units.
  EXPECT_EQ(store->write(kService, "limit", at_limit + "a").error(), CredentialFault::Refused);
  EXPECT_EQ(store->read(kService, "limit").value(), at_limit);  // the old secret stays
  store->remove(kService, "limit");
}

// Each blob breaks a different rule. The first has 3 bytes, so its whole part is a good "a" and
// only the odd size gives it away. The second has an even 6 bytes, but D800 must be followed by a
// low surrogate and "b" is not one.
TEST(CredentialManager, ASecretThatIsNotUtf16ReadsAsMalformed) {
  const auto store = make_credential_manager_store();
  const unsigned char odd[] = {'a', 0, 'b'};
  const char16_t lone_surrogate[] = {u'a', char16_t(0xD800), u'b'};
  for (const auto& [blob, size] :
       {std::pair<const void*, DWORD>{odd, sizeof odd}, {lone_surrogate, sizeof lone_surrogate}}) {
    // Both rounds use the same target, so the second blob replaces the first.
    write_raw(L"foreign.Vellumtide", blob, size);
    EXPECT_EQ(store->read(kService, "foreign").error(), CredentialFault::Malformed) << size;
  }
  // Works on the malformed entry too, as removal does not look at the secret.
  store->remove(kService, "foreign");
}

}  // namespace
}  // namespace vt::platform
