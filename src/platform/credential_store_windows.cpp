// The credential store on Windows: generic credentials of Credential Manager, named
// "user.service", holding the secret as UTF-16LE without a terminating zero, with
// enterprise persistence so that they follow the user's profile.
#include <windows.h>
// after windows.h, which it needs
#include <wincred.h>

#include <cstring>

#include "base/error.hpp"
#include "platform/credential_store.hpp"
#include "platform/wide_text.hpp"

namespace vt::platform {
namespace {

constexpr wchar_t kComment[] = L"Vellumtide sign-in";

// Read, write and remove all build the name here; a change to its form would leave entries already
// stored out of reach.
std::wstring target_name(std::string_view service, std::string_view user) {
  return wide_from_utf8(user) + L"." + wide_from_utf8(service);
}

// Must be called straight after the failed call, since another Windows call may overwrite the
// thread's last error.
CredentialFault fault_of_last_error() {
  return ::GetLastError() == ERROR_NOT_FOUND ? CredentialFault::NotFound : CredentialFault::Refused;
}

class CredentialManagerStore : public CredentialStore {
 public:
  CredentialResult<std::string> read(std::string_view service, std::string_view user) override {
    if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0, &found))
      return base::fail(fault_of_last_error());
    // Kept in a local because the size is needed again after CredFree has released the structure.
    const DWORD size = found->CredentialBlobSize;
    // Rounds down, so a blob of 3 bytes yields one unit; the odd byte is caught by the size check
    // below.
    std::wstring units(size / 2, L'\0');
    // An empty blob may come with a null pointer, so nothing is copied then.
    if (size != 0) std::memcpy(units.data(), found->CredentialBlob, units.size() * 2);
    ::CredFree(found);
    auto text = utf8_from_valid_wide(units);
    // Both checks are needed: an odd size can still leave whole units that convert well, and an
    // even size can hold a lone surrogate.
    if (size % 2 != 0 || !text) return base::fail(CredentialFault::Malformed);
    return std::move(*text);
  }

  CredentialResult<void> write(std::string_view service, std::string_view user,
                               std::string_view secret) override {
    if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
    // Credential Manager's own limit; checked here as well, since not every
    // implementation of it refuses a longer secret.
    if (!secret_fits(secret)) return base::fail(CredentialFault::Refused);
    // CREDENTIALW takes pointers to writable text, so these are local copies, and they must stay
    // alive until CredWriteW has returned.
    std::wstring target = target_name(service, user);
    std::wstring user_name = wide_from_utf8(user);
    std::wstring blob = wide_from_utf8(secret);
    std::wstring comment = kComment;
    // Zeroed so that the fields not set below, such as the attributes and the alias, stay empty.
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    // The size is in bytes, not units: the longest secret, 1,280 units, gives 2,560.
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.UserName = user_name.data();
    // Replaces a credential of the same name and type, so no removal is needed first.
    if (!::CredWriteW(&credential, 0)) return base::fail(CredentialFault::Refused);
    return {};
  }

  CredentialResult<void> remove(std::string_view service, std::string_view user) override {
    if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
    // Deletes by name without reading the secret, so a malformed entry can be removed as well.
    if (!::CredDeleteW(target_name(service, user).c_str(), CRED_TYPE_GENERIC, 0))
      return base::fail(fault_of_last_error());
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_credential_manager_store() {
  return std::make_shared<CredentialManagerStore>();
}

}  // namespace vt::platform
