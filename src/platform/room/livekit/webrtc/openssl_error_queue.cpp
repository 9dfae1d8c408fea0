// OpenSSL keeps one error queue per thread, and SSL_get_error reports SSL_ERROR_SSL, a broken
// session, whenever that queue holds anything, whichever session left it there. libwebrtc runs
// every DTLS session of the program on one network thread and never empties the queue: closing
// a session whose handshake had not finished (a share stopped within a second of starting, say)
// leaves "shutdown while in init" behind, and the next read of another session that simply has
// nothing more to read was taken for a fatal error. The call's connections then failed at their
// first data-channel message, usually the SCTP heartbeat half a minute in, and the call went
// silent both ways. OpenSSL's rule is to empty the queue before each such call (its handshake
// steps do it themselves; reads and writes do not); the program is linked with --wrap for them
// (this library's CMakeLists), so libwebrtc's calls come here first.

#include <openssl/err.h>
#include <openssl/ssl.h>

extern "C" {

// The linker names both: --wrap=SSL_x sends SSL_x here and the original to __real_SSL_x.
// NOLINTBEGIN(bugprone-reserved-identifier)
int __real_SSL_read(SSL* ssl, void* buf, int num);
int __real_SSL_write(SSL* ssl, const void* buf, int num);

int __wrap_SSL_read(SSL* ssl, void* buf, int num) {
  ERR_clear_error();
  return __real_SSL_read(ssl, buf, num);
}

int __wrap_SSL_write(SSL* ssl, const void* buf, int num) {
  ERR_clear_error();
  return __real_SSL_write(ssl, buf, num);
}
// NOLINTEND(bugprone-reserved-identifier)

}  // extern "C"
