// The pair record that the usbmux service keeps for a phone: the identifiers lockdown
// asks for and the certificates and keys of TLS with the phone. Its keys are secrets:
// they stay in memory and appear in no error text; nothing here writes them anywhere.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device/device_error.hpp"
#include "platform/tls_stream.hpp"

namespace vt::device {

class PairRecord {
 public:
  PairRecord(PairRecord&&) = default;
  PairRecord& operator=(PairRecord&&) = default;
  PairRecord(const PairRecord&) = delete;
  PairRecord& operator=(const PairRecord&) = delete;

  // Reads the stored form. The failure names what was missing, never a value.
  static DeviceResult<PairRecord> parse(std::span<const std::uint8_t> stored);

  const std::string& host_id() const { return host_id_; }
  const std::string& system_buid() const { return system_buid_; }
  // We present the host certificate and key; the phone must present the record's
  // device certificate or one its root certificate signed.
  const platform::TlsClientSettings& tls_settings() const { return tls_; }

 private:
  PairRecord() = default;
  std::string host_id_;
  std::string system_buid_;
  platform::TlsClientSettings tls_;
};

}  // namespace vt::device
