/*
 * Runs a TLS client session over a non-blocking Socket, with OpenSSL doing its I/O through a
 * custom BIO. TlsClientContext::make loads the certificates and key into a context that sessions
 * share; start_tls moves a socket into a session, performs the handshake and checks the peer's
 * certificate before returning a stream. Handshake, reads and writes follow one pattern: call
 * OpenSSL, and if it cannot go on, let Session::settle wait for the socket or turn the result into
 * an IoError.
 */
#include "platform/tls_stream.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/error.hpp"

namespace vt::platform {
namespace {

// Free must return void, which is why BioPtr uses BIO_free_all: BIO_free returns int and would not
// match.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Empties the thread's OpenSSL error queue, because SSL_get_error consults it and a stale entry
// could distort a later result. The detail text is built before the call, so it can still come
// from the queue.
std::unexpected<IoError> failure(IoFailure kind, std::string detail) {
  ERR_clear_error();
  return base::fail(IoError{kind, std::move(detail)});
}

// The socket's state as the BIO sees it. recv/send with MSG_NOSIGNAL: a phone that has
// gone away must give an error, not SIGPIPE.
struct BioSocket {
  int fd;
  bool eof = false;
};

int bio_write(BIO* bio, const char* data, int length) {
  auto* state = static_cast<BioSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t sent = ::send(state->fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  // The retry flag makes SSL_get_error answer WANT_WRITE; without it a full send buffer would look
  // like a broken connection. For other errors errno stays as send left it, for settle to read.
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(sent);
}

int bio_read(BIO* bio, char* data, int length) {
  auto* state = static_cast<BioSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const ssize_t got = ::recv(state->fd, data, static_cast<std::size_t>(length), 0);
  // Remembered because recv's 0 leaves no errno; both bio_ctrl and settle use the flag to
  // recognise an ended stream.
  if (got == 0) state->eof = true;
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(got);
}

long bio_ctrl(BIO* bio, int command, long, void*) {
  auto* state = static_cast<BioSocket*>(BIO_get_data(bio));
  switch (command) {
    // Nothing is buffered here, but OpenSSL flushes during the handshake and would take 0 as a
    // failure.
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return state->eof ? 1 : 0;
    default:
      return 0;
  }
}

const BIO_METHOD* socket_bio_method() {
  // Built once and kept for the life of the process, since each BIO_get_new_index call uses up a
  // type number.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vt-socket");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    return m;
  }();
  return method;
}

X509Ptr parse_certificate(const std::string& pem) {
  // The memory BIO reads the string in place without copying it, so `pem` must outlive it.
  // PEM_read_bio_X509 returns the first certificate it finds, or null.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

KeyPtr parse_private_key(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

// Sessions read this through a const context and do not change it. A missing peer certificate is
// reported by check_peer, not by make.
struct TlsClientContext::Parts {
  CtxPtr ctx;
  X509Ptr pinned;  // either may be missing when its PEM does not decode
  X509Ptr issuer;
};

namespace {

// Accepts the peer if its certificate equals the pinned one or if the issuer's public key verifies
// its signature. One readable certificate of the two is enough to decide; kBadCredentials is
// returned when neither decoded. The peer pointer is borrowed from the session and must not be
// freed.
IoStatus check_peer(SSL* ssl, const TlsClientContext::Parts& context) {
  X509* peer = SSL_get0_peer_certificate(ssl);
  if (peer == nullptr) return failure(IoFailure::kTls, "the peer presented no certificate");
  if (context.pinned && X509_cmp(peer, context.pinned.get()) == 0) return {};
  if (context.issuer && X509_verify(peer, X509_get0_pubkey(context.issuer.get())) == 1) return {};
  if (!context.pinned && !context.issuer)
    return failure(IoFailure::kBadCredentials, "unreadable peer certificates");
  return failure(IoFailure::kTls, "the peer's certificate is not the expected one");
}

std::string openssl_reason() {
  // Peeking leaves the entry in the queue; failure() clears it once this text has been made.
  const unsigned long code = ERR_peek_last_error();
  if (code == 0) return "TLS failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

TlsClientContext::TlsClientContext(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TlsClientContext::~TlsClientContext() = default;

IoResult<std::shared_ptr<const TlsClientContext>> TlsClientContext::make(
    const TlsClientSettings& settings) {
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return failure(IoFailure::kTls, "cannot create a TLS context");
  // Set before the certificate is loaded, because OpenSSL checks the certificate against the
  // security level at that point. Level 0 lifts the minimum key sizes.
  SSL_CTX_set_security_level(ctx.get(), 0);
  // An end of stream without close-notify then arrives in settle as SSL_ERROR_ZERO_RETURN, not as
  // a protocol error.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Trust comes from the pinned certificates, checked after the handshake.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);

  const X509Ptr certificate = parse_certificate(settings.certificate_pem);
  const KeyPtr key = parse_private_key(settings.private_key_pem);
  if (!certificate || !key)
    return failure(IoFailure::kBadCredentials, "unreadable certificate or key");
  // The context takes its own references, so the local certificate and key can be released on
  // return.
  if (SSL_CTX_use_certificate(ctx.get(), certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1 ||
      SSL_CTX_check_private_key(ctx.get()) != 1) {
    return failure(IoFailure::kBadCredentials, "certificate and key do not belong together");
  }
  auto parts = std::make_unique<Parts>(Parts{std::move(ctx),
                                             parse_certificate(settings.peer_certificate_pem),
                                             parse_certificate(settings.peer_issuer_pem)});
  // Whatever failed to decode above is not this context's error.
  ERR_clear_error();
  return std::shared_ptr<const TlsClientContext>(new TlsClientContext(std::move(parts)));
}

// The BIO keeps a pointer to bio_state, so a Session must stay at one address once start_tls has
// wired it up. Members are destroyed in reverse order, so ssl goes first, while the state and
// descriptor its BIO uses still exist.
struct TlsStream::Session {
  Socket socket;
  BioSocket bio_state;
  SslPtr ssl;  // holds its own reference to the shared context

  // One step of OpenSSL's non-blocking loop: wait when it asks to, else the failure.
  IoStatus settle(int rc, const base::Deadline& deadline) {
    // SSL_get_error has to follow the failed call directly, on the same thread, because it looks
    // at that thread's error queue.
    switch (SSL_get_error(ssl.get(), rc)) {
      case SSL_ERROR_WANT_READ:
        return socket.wait(true, deadline);
      case SSL_ERROR_WANT_WRITE:
        return socket.wait(false, deadline);
      case SSL_ERROR_ZERO_RETURN:
        // Also how a stream cut inside a record ends: peers close without close-notify.
        return failure(IoFailure::kClosed, "the peer closed the TLS stream");
      case SSL_ERROR_SYSCALL: {
        // Copied at once, before a later call can change errno. A value of 0 means no system error
        // was recorded and is treated as a close.
        const int error = errno;
        if (bio_state.eof || error == 0 || error == ECONNRESET || error == EPIPE) {
          return failure(IoFailure::kClosed, "the peer closed the TLS stream");
        }
        return failure(IoFailure::kFailed, fmt::format("socket: {}", std::strerror(error)));
      }
      default:
        if (bio_state.eof) return failure(IoFailure::kClosed, "the peer closed the TLS stream");
        return failure(IoFailure::kTls, openssl_reason());
    }
  }
};

TlsStream::TlsStream(std::unique_ptr<Session> session) : session_(std::move(session)) {}
TlsStream::~TlsStream() = default;

// Takes the socket by value, so on failure it is closed along with the session and the caller
// cannot reuse it.
IoResult<std::unique_ptr<TlsStream>> start_tls(Socket socket, const TlsClientContext& context,
                                               const base::Deadline& deadline) {
  const TlsClientContext::Parts& parts = *context.parts_;
  auto session = std::make_unique<TlsStream::Session>(
      TlsStream::Session{std::move(socket), BioSocket{-1}, nullptr});
  // The descriptor is filled in after the Session is in its final place on the heap, as is the
  // pointer given to the BIO below.
  session->bio_state.fd = session->socket.fd();
  session->ssl.reset(SSL_new(parts.ctx.get()));
  BIO* bio = session->ssl ? BIO_new(socket_bio_method()) : nullptr;
  if (bio == nullptr) return failure(IoFailure::kTls, "cannot create a TLS session");
  BIO_set_data(bio, &session->bio_state);
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  // Passing the same BIO for both directions hands over a single reference, which SSL_free later
  // releases.
  SSL_set_bio(session->ssl.get(), bio, bio);

  for (;;) {
    if (deadline.expired()) return failure(IoFailure::kTimedOut, "timed out in the TLS handshake");
    const int rc = SSL_connect(session->ssl.get());
    if (rc == 1) break;
    if (auto step = session->settle(rc, deadline); !step)
      return base::fail(std::move(step.error()));
  }
  // The handshake itself runs with SSL_VERIFY_NONE, so this check must pass before any stream is
  // handed out.
  if (auto checked = check_peer(session->ssl.get(), parts); !checked) {
    return base::fail(std::move(checked.error()));
  }
  return std::unique_ptr<TlsStream>(new TlsStream(std::move(session)));
}

IoStatus TlsStream::write_all(std::span<const std::uint8_t> bytes, const base::Deadline& deadline) {
  while (!bytes.empty()) {
    if (deadline.expired()) return failure(IoFailure::kTimedOut, "timed out writing TLS data");
    std::size_t written = 0;
    // After a wait OpenSSL expects the same write to be repeated; `bytes` is left unchanged on
    // that path, so the retry matches.
    const int rc = SSL_write_ex(session_->ssl.get(), bytes.data(), bytes.size(), &written);
    if (rc == 1) {
      bytes = bytes.subspan(written);
      continue;
    }
    // A write may have to wait for readability, or a read for writability, so settle picks the
    // direction from OpenSSL's answer.
    if (auto step = session_->settle(rc, deadline); !step) return step;
  }
  return {};
}

IoStatus TlsStream::read_exact(std::span<std::uint8_t> into, const base::Deadline& deadline) {
  while (!into.empty()) {
    if (deadline.expired()) return failure(IoFailure::kTimedOut, "timed out reading TLS data");
    // Bytes OpenSSL already holds are read without waiting on the socket.
    std::size_t got = 0;
    const int rc = SSL_read_ex(session_->ssl.get(), into.data(), into.size(), &got);
    if (rc == 1) {
      // One call yields at most one record's data, up to 16384 bytes, so filling 20000 bytes takes
      // at least two rounds.
      into = into.subspan(got);
      continue;
    }
    if (auto step = session_->settle(rc, deadline); !step) return step;
  }
  return {};
}

}  // namespace vt::platform
