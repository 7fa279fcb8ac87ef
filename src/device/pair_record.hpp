// The pair record that the usbmux service keeps for a phone: the identifiers lockdown
// asks for and the certificates and keys of TLS with the phone. Its keys are secrets:
// they stay in memory and appear in no error text; nothing here writes them anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "device/device_error.hpp"
#include "platform/tls_stream.hpp"

namespace vt::device {

// The TLS context of the pair record last read, shared by the sessions of every command
// that locates a phone. The record is read again for every session, as the phone's
// protocol has it; while its certificates and key stay the same, they are decoded only
// once.
class TlsContextCache {
 public:
  // The context of `settings`: the kept one when they are the kept one's, else a new
  // one, which is kept in its place. A failure keeps nothing.
  DeviceResult<std::shared_ptr<const platform::TlsClientContext>> context_for(
      const platform::TlsClientSettings& settings);

 private:
  std::mutex mutex_;
  platform::TlsClientSettings settings_;
  std::shared_ptr<const platform::TlsClientContext> context_;
};

class PairRecord {
 public:
  PairRecord(PairRecord&&) = default;
  PairRecord& operator=(PairRecord&&) = default;
  PairRecord(const PairRecord&) = delete;
  PairRecord& operator=(const PairRecord&) = delete;

  // Reads the stored form. The failure names what was missing, never a value. Its TLS
  // context is taken from `contexts`, or from a cache of its own when none is given.
  static DeviceResult<PairRecord> parse(std::span<const std::uint8_t> stored,
                                        std::shared_ptr<TlsContextCache> contexts = nullptr);

  const std::string& host_id() const { return host_id_; }
  const std::string& system_buid() const { return system_buid_; }
  // The record's certificates and key decoded, ready for a handshake: we present the
  // host certificate and key; the phone must present the record's device certificate
  // or one its root certificate signed. Unreadable host credentials are a PEM parse
  // failure.
  DeviceResult<std::shared_ptr<const platform::TlsClientContext>> tls_context() const;

 private:
  PairRecord() = default;
  std::string host_id_;
  std::string system_buid_;
  platform::TlsClientSettings tls_;
  std::shared_ptr<TlsContextCache> contexts_;
};

}  // namespace vt::device
