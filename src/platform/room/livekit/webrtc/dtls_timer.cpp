// libwebrtc asks for a short first DTLS retransmission time (twice the ICE round trip, at least
// 50 ms), but applies it only when built with BoringSSL. Debian's build uses OpenSSL, whose DTLS
// waits a whole second before it sends a flight again. The media server starts listening for
// DTLS once its own ICE check has succeeded, which is often after ours: our first ClientHello
// was lost and the subscriber connection, so everything the others say, came a second late.
// Every DTLS session of the program gets the short timer: 50 ms, doubling up to 60 s (the cap
// OpenSSL's own timer has).
//
// The program is linked with --wrap=SSL_new (this library's CMakeLists), so every SSL_new call
// of the statically linked code, libwebrtc's included, comes here first.

#include <openssl/ssl.h>

#include <algorithm>

namespace {

constexpr unsigned int kFirstTimeoutUs = 50'000;
constexpr unsigned int kLongestTimeoutUs = 60'000'000;

unsigned int next_dtls_timeout(SSL* /*ssl*/, unsigned int previous_us) {
  if (previous_us == 0) return kFirstTimeoutUs;
  return std::min(previous_us, kLongestTimeoutUs / 2) * 2;
}

}  // namespace

extern "C" {

// The linker names both: --wrap=SSL_new sends SSL_new here and the original to __real_SSL_new.
SSL* __real_SSL_new(SSL_CTX* ctx);  // NOLINT(bugprone-reserved-identifier)

SSL* __wrap_SSL_new(SSL_CTX* ctx) {  // NOLINT(bugprone-reserved-identifier)
  SSL* ssl = __real_SSL_new(ctx);
  if (ssl != nullptr && SSL_is_dtls(ssl)) DTLS_set_timer_cb(ssl, next_dtls_timeout);
  return ssl;
}

}  // extern "C"
