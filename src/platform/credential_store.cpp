/*
 * Holds the rules shared by the credential stores, the in-memory store, and the choice of store
 * for the running platform. The two checks on names and secrets are free functions so that the
 * system stores can apply the same limits before they call the platform. In the in-memory store
 * one mutex guards the entries and both refusal switches, so a switch can be flipped while other
 * threads use it.
 */
#include "platform/credential_store.hpp"

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "platform/env.hpp"

namespace vt::platform {

namespace {

constexpr std::size_t kMaxSecretUtf16Units = 1280;

// Counts code units from the lead bytes without decoding, so the text must already be valid UTF-8.
// For é (C3 A9) the C3 counts one and the A9 is skipped; for 😀 (F0 9F 98 80) the F0 counts two.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // a four-byte sequence needs a surrogate pair
  }
  return units;
}

}  // namespace

// Validity is tested first because the count means nothing for broken UTF-8.
bool secret_fits(std::string_view secret) {
  return base::is_valid_utf8(secret) && utf16_units(secret) <= kMaxSecretUtf16Units;
}

bool names_addressable(std::string_view service, std::string_view user) {
  const auto usable = [](std::string_view name) {
    // A NUL has to be ruled out because the system stores pass names on as C strings, which would
    // end at it.
    return !name.empty() && name.find('\0') == std::string_view::npos && base::is_valid_utf8(name);
  };
  return usable(service) && usable(user);
}

CredentialResult<std::string> MemoryCredentialStore::read(std::string_view service,
                                                          std::string_view user) {
  if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
  std::lock_guard lock(mutex_);
  // Tested before the lookup, so an unavailable store answers Refused even for an entry it does
  // not hold.
  if (unavailable_) return base::fail(CredentialFault::Refused);
  const auto found = entries_.find(Key(service, user));
  if (found == entries_.end()) return base::fail(CredentialFault::NotFound);
  // Only put_raw can bring in such bytes, since write turns them away.
  if (!base::is_valid_utf8(found->second)) return base::fail(CredentialFault::Malformed);
  return found->second;
}

CredentialResult<void> MemoryCredentialStore::write(std::string_view service, std::string_view user,
                                                    std::string_view secret) {
  if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
  std::lock_guard lock(mutex_);
  // A refused write returns before the map is touched, so an earlier secret stays in place.
  if (unavailable_ || refuse_writes_ || !secret_fits(secret)) {
    return base::fail(CredentialFault::Refused);
  }
  entries_.insert_or_assign(Key(service, user), std::string(secret));
  return {};
}

CredentialResult<void> MemoryCredentialStore::remove(std::string_view service,
                                                     std::string_view user) {
  if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
  std::lock_guard lock(mutex_);
  if (unavailable_) return base::fail(CredentialFault::Refused);
  if (entries_.erase(Key(service, user)) == 0) return base::fail(CredentialFault::NotFound);
  return {};
}

void MemoryCredentialStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

void MemoryCredentialStore::set_refuse_writes(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_writes_ = refuse;
}

// Skips the checks on names and secrets and ignores both switches, so a test can plant what write
// would refuse.
void MemoryCredentialStore::put_raw(std::string_view service, std::string_view user,
                                    std::string bytes) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(Key(service, user), std::move(bytes));
}

// Looks at the map directly, so it answers even while the store is set unavailable.
bool MemoryCredentialStore::contains(std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  return entries_.contains(Key(service, user));
}

std::shared_ptr<CredentialStore> default_credential_store() {
  if (env_text("VT_CREDENTIAL_STORE") == "memory") {
    // Each call makes a new, empty store; entries are shared only by holders of the same pointer.
    return std::make_shared<MemoryCredentialStore>();
  }
#ifdef _WIN32
  return make_credential_manager_store();
#else
  return make_secret_service_store();
#endif
}

}  // namespace vt::platform
