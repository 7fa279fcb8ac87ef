/*
 * Turns a stored pair record into the identifiers and TLS settings of a session, and decodes those
 * settings into a TLS context on demand. Parsing checks only that each field is there; decoding
 * waits until tls_context() asks the cache, which several records may share.
 */
#include "device/pair_record.hpp"

#include <string_view>

#include "plist/read.hpp"

namespace vt::device {
namespace {

// Certificates and keys are stored as PEM text inside data values.
bool take_pem(const plist::Dict& record, std::string_view key, std::string& into) {
  // A missing key, a value of another type and empty data all answer false, with `into` untouched.
  const plist::Value* value = record.find(key);
  const plist::Data* data = value ? value->as_data() : nullptr;
  if (data == nullptr || data->empty()) return false;
  into.assign(data->begin(), data->end());
  return true;
}

bool take_text(const plist::Dict& record, std::string_view key, std::string& into) {
  const plist::Value* value = record.find(key);
  if (value == nullptr || !value->is_string()) return false;
  into = *value->as_string();
  return true;
}

}  // namespace

DeviceResult<std::shared_ptr<const platform::TlsClientContext>> TlsContextCache::context_for(
    const platform::TlsClientSettings& settings) {
  // Held while the context is made too, so simultaneous callers with equal settings decode them
  // once.
  const std::lock_guard lock(mutex_);
  if (context_ && settings_ == settings) return context_;
  auto made = platform::TlsClientContext::make(settings);
  if (!made) return base::fail(from_io_error(made.error()));
  // Replaced only after make() succeeded, so settings_ and context_ keep matching when it fails.
  settings_ = settings;
  context_ = std::move(*made);
  return context_;
}

DeviceResult<PairRecord> PairRecord::parse(std::span<const std::uint8_t> stored,
                                           std::shared_ptr<TlsContextCache> contexts) {
  auto value = plist::read_plist(
      std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  if (!value || !value->is_dict()) return device_fail(DeviceErrorKind::kIoOnPlist);
  const plist::Dict& record = *value->as_dict();
  PairRecord out;
  if (!take_text(record, "HostID", out.host_id_) ||
      !take_text(record, "SystemBUID", out.system_buid_)) {
    return unexpected_response("pair record without HostID or SystemBUID");
  }
  // The PEM text is only copied here, so undecodable text passes and fails later in tls_context().
  if (!take_pem(record, "HostCertificate", out.tls_.certificate_pem) ||
      !take_pem(record, "HostPrivateKey", out.tls_.private_key_pem) ||
      !take_pem(record, "DeviceCertificate", out.tls_.peer_certificate_pem) ||
      !take_pem(record, "RootCertificate", out.tls_.peer_issuer_pem)) {
    return device_fail(DeviceErrorKind::kPemParse);
  }
  out.contexts_ = contexts ? std::move(contexts) : std::make_shared<TlsContextCache>();
  return out;
}

DeviceResult<std::shared_ptr<const platform::TlsClientContext>> PairRecord::tls_context() const {
  return contexts_->context_for(tls_);
}

}  // namespace vt::device
