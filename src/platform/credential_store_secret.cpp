// The credential store on Linux: items of the Secret Service's default collection,
// found by the attributes "service" and "user" and labelled "user.service".
#include <libsecret/secret.h>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "platform/credential_store.hpp"

namespace vt::platform {

namespace {

// The attribute names must match those passed in the calls below, and the null name ends the list.
// With no flags set, libsecret also matches the schema name, so an item with the same attributes
// under another schema is not found.
const SecretSchema kSchema = {"app.vellumtide.Credential",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Owns a GError and drops it whatever it says: callers learn only that a call failed.
struct ErrorSlot {
  // Must start as null: GLib expects an empty slot and fills it only on failure, which is what
  // failed() relies on.
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error != nullptr) g_error_free(error);
  }
  bool failed() const { return error != nullptr; }
};

// Keeps no state of its own. Each call blocks until the service has replied and turns libsecret's
// result into a CredentialFault.
class SecretServiceStore : public CredentialStore {
 public:
  CredentialResult<std::string> read(std::string_view service, std::string_view user) override {
    if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
    // A string_view need not end in a NUL, so the names are copied to get C strings that last
    // through the call.
    const std::string s(service), u(user);
    ErrorSlot slot;
    // The attributes are name and value pairs closed by a null; without it the call would read
    // past its arguments. The null after the schema means the call cannot be cancelled.
    gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &slot.error, "service", s.c_str(),
                                               "user", u.c_str(), nullptr);
    // The error comes first because a null result alone is ambiguous: it is returned both when the
    // call fails and when no item matches.
    if (slot.failed()) return base::fail(CredentialFault::Refused);
    if (found == nullptr) return base::fail(CredentialFault::NotFound);
    std::string secret(found);
    // libsecret's own release function, which wipes the text before freeing it. The copy above has
    // to be made first.
    secret_password_free(found);
    // Other programs can write to the same keyring, so the text is checked even though write
    // accepts only valid UTF-8.
    if (!base::is_valid_utf8(secret)) return base::fail(CredentialFault::Malformed);
    return secret;
  }

  CredentialResult<void> write(std::string_view service, std::string_view user,
                               std::string_view secret) override {
    if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
    // The Secret Service takes the secret as a C string; a NUL inside would cut it.
    if (!secret_fits(secret) || secret.find('\0') != std::string_view::npos) {
      return base::fail(CredentialFault::Refused);
    }
    const std::string s(service), u(user), text(secret);
    const std::string label = u + "." + s;
    ErrorSlot slot;
    // An item with the same attributes is replaced, which gives write its create-or-replace
    // behaviour. The label is for display in keyring tools and plays no part in finding the item.
    const gboolean stored = secret_password_store_sync(
        &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &slot.error,
        "service", s.c_str(), "user", u.c_str(), nullptr);
    // Either sign of failure counts, so success is reported only when the call returned true and
    // left no error.
    if (slot.failed() || !stored) return base::fail(CredentialFault::Refused);
    return {};
  }

  CredentialResult<void> remove(std::string_view service, std::string_view user) override {
    if (!names_addressable(service, user)) return base::fail(CredentialFault::Unaddressable);
    const std::string s(service), u(user);
    ErrorSlot slot;
    // False without an error means that no item matched, so the error is tested first here too, to
    // keep Refused apart from NotFound.
    const gboolean removed = secret_password_clear_sync(&kSchema, nullptr, &slot.error, "service",
                                                        s.c_str(), "user", u.c_str(), nullptr);
    if (slot.failed()) return base::fail(CredentialFault::Refused);
    if (!removed) return base::fail(CredentialFault::NotFound);
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace vt::platform
