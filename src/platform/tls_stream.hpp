// TLS client sessions on an open socket, for peers that pin their trust to certificates
// exchanged beforehand rather than to public authorities (a phone and the pair record
// the computer keeps for it).
//
// These sessions accept the old keys and signatures such peers still use (OpenSSL
// security level 0, on these sessions only) and a peer that ends the stream without a
// close-notify. The peer's certificate must be the pinned one or be signed by the
// pinned issuer; anything else fails the handshake.
//
// The settings are decoded once into a TlsClientContext, which any number of sessions,
// one after another or at once, then share.
#pragma once

#include <memory>
#include <string>

#include "platform/socket.hpp"

namespace vt::platform {

struct TlsClientSettings {
  std::string certificate_pem;  // what we present
  std::string private_key_pem;
  std::string peer_certificate_pem;  // accepted as it stands
  std::string peer_issuer_pem;       // or any certificate it signed

  friend bool operator==(const TlsClientSettings&, const TlsClientSettings&) = default;
};

class TlsStream;

// Our certificate and key loaded into an OpenSSL context, and the pinned peer
// certificates decoded, ready for every handshake made with the same settings.
class TlsClientContext {
 public:
  // Fails with kBadCredentials when our certificate or key cannot be read or do not
  // belong together. Unreadable peer certificates fail each handshake that needs them.
  static IoResult<std::shared_ptr<const TlsClientContext>> make(const TlsClientSettings& settings);

  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  struct Parts;

 private:
  friend IoResult<std::unique_ptr<TlsStream>> start_tls(Socket socket,
                                                        const TlsClientContext& context,
                                                        const base::Deadline& deadline);
  explicit TlsClientContext(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

class TlsStream final : public ByteStream {
 public:
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  IoStatus write_all(std::span<const std::uint8_t> bytes, const base::Deadline& deadline) override;
  IoStatus read_exact(std::span<std::uint8_t> into, const base::Deadline& deadline) override;

  struct Session;

 private:
  friend IoResult<std::unique_ptr<TlsStream>> start_tls(Socket socket,
                                                        const TlsClientContext& context,
                                                        const base::Deadline& deadline);
  explicit TlsStream(std::unique_ptr<Session> session);
  std::unique_ptr<Session> session_;
};

// Runs the handshake on `socket`, which the stream then owns, and checks the peer.
IoResult<std::unique_ptr<TlsStream>> start_tls(Socket socket, const TlsClientContext& context,
                                               const base::Deadline& deadline);

}  // namespace vt::platform
