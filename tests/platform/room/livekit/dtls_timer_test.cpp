// A DTLS session made in the program sends a lost first flight again after 50 ms, not after
// OpenSSL's default second: libwebrtc's sessions are made the same way (SSL_new, wrapped).

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <sys/time.h>

TEST(DtlsTimer, TheFirstFlightIsDueAgainWithin50Ms) {
  SSL_CTX* ctx = SSL_CTX_new(DTLS_client_method());
  ASSERT_NE(ctx, nullptr);
  SSL* ssl = SSL_new(ctx);
  ASSERT_NE(ssl, nullptr);
  // Nobody answers: the ClientHello goes into a memory buffer and the read finds nothing.
  BIO* out = BIO_new(BIO_s_mem());
  BIO* in = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in, -1);
  SSL_set_bio(ssl, in, out);
  SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
  DTLS_set_link_mtu(ssl, 1200);

  const int result = SSL_connect(ssl);
  EXPECT_EQ(SSL_get_error(ssl, result), SSL_ERROR_WANT_READ);
  EXPECT_GT(BIO_ctrl_pending(out), 0u);  // the ClientHello went out
  timeval left{};
  ASSERT_EQ(DTLSv1_get_timeout(ssl, &left), 1);
  EXPECT_EQ(left.tv_sec, 0);
  EXPECT_LE(left.tv_usec, 50'000);

  SSL_free(ssl);
  SSL_CTX_free(ctx);
}
