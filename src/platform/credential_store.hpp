// The OS credential store: small secrets addressed by a service name and a user name.
// On Windows it is Credential Manager, on Linux the Secret Service (libsecret); tests
// use the in-memory store, which can be told to refuse. A secret is text of at most 1,280 UTF-16
// code units, the size the stored form allows on every platform.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vt::platform {

enum class CredentialFault {
  NotFound,       // no such entry
  Unaddressable,  // the service or user name cannot name an entry
  Refused,        // the store is unavailable or refused the operation
  Malformed,      // the stored secret is not valid text
};

template <typename T>
using CredentialResult = std::expected<T, CredentialFault>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult<std::string> read(std::string_view service, std::string_view user) = 0;
  // Creates the entry or replaces the one that is there.
  virtual CredentialResult<void> write(std::string_view service, std::string_view user,
                                       std::string_view secret) = 0;
  virtual CredentialResult<void> remove(std::string_view service, std::string_view user) = 0;
};

// True when the text is valid UTF-8 of at most 1,280 UTF-16 code units.
bool secret_fits(std::string_view secret);

// True when the names can address an entry: valid UTF-8, not empty, no NUL.
bool names_addressable(std::string_view service, std::string_view user);

// Keeps entries in this process only. Tests set the switches to see how callers
// handle a store that is unavailable or refuses writes.
class MemoryCredentialStore : public CredentialStore {
 public:
  CredentialResult<std::string> read(std::string_view service, std::string_view user) override;
  CredentialResult<void> write(std::string_view service, std::string_view user,
                               std::string_view secret) override;
  CredentialResult<void> remove(std::string_view service, std::string_view user) override;

  void set_unavailable(bool unavailable);  // every operation is refused
  void set_refuse_writes(bool refuse);     // writes are refused, reads and removals work
  // Stores bytes as they stand, as another program might have.
  void put_raw(std::string_view service, std::string_view user, std::string bytes);
  bool contains(std::string_view service, std::string_view user);

 private:
  using Key = std::pair<std::string, std::string>;
  std::mutex mutex_;
  std::map<Key, std::string> entries_;
  bool unavailable_ = false;
  bool refuse_writes_ = false;
};

// The Secret Service through libsecret, in the default collection. It connects on
// first use, so building it costs nothing. Linux only.
std::shared_ptr<CredentialStore> make_secret_service_store();

// Generic credentials of Windows Credential Manager. Windows only.
std::shared_ptr<CredentialStore> make_credential_manager_store();

// The store the application uses: the system's (Credential Manager or the Secret
// Service), or the in-memory store when the test setting VT_CREDENTIAL_STORE is
// "memory".
std::shared_ptr<CredentialStore> default_credential_store();

}  // namespace vt::platform
