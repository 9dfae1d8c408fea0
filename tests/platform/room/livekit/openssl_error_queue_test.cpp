// A DTLS session of the program is not taken for broken because another session on the same
// thread left an error in OpenSSL's queue: closing a session in mid-handshake leaves one, and
// libwebrtc then judged the next read of a working session (nothing more to read) by it.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <functional>

namespace {

// One end of a session over memory buffers; what it sends waits in `out` for the other end.
struct End {
  SSL* ssl = nullptr;
  BIO* out = nullptr;
};

End make_end(SSL_CTX* ctx) {
  End end;
  end.ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in, -1);  // nothing to read: try again later, not the end
  end.out = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(end.out, -1);
  SSL_set_bio(end.ssl, in, end.out);
  SSL_set_options(end.ssl, SSL_OP_NO_QUERY_MTU);
  DTLS_set_link_mtu(end.ssl, 1200);
  return end;
}

// A transport that cannot take anything now (every write asks to be tried again).
BIO_METHOD* blocked_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "blocked");
    BIO_meth_set_write(m, [](BIO* bio, const char*, int) {
      BIO_set_retry_write(bio);
      return -1;
    });
    BIO_meth_set_ctrl(
        m, [](BIO*, int cmd, long, void*) -> long { return cmd == BIO_CTRL_FLUSH ? 1 : 0; });
    BIO_meth_set_create(m, [](BIO* bio) {
      BIO_set_init(bio, 1);
      return 1;
    });
    return m;
  }();
  return method;
}

// Moves what `from` sent into the read buffer of `to`.
void carry(const End& from, const End& to) {
  char buffer[4096];
  int n = 0;
  while ((n = BIO_read(from.out, buffer, sizeof buffer)) > 0)
    BIO_write(SSL_get_rbio(to.ssl), buffer, n);
}

class OpenSslErrorQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = EVP_EC_gen("P-256");
    ASSERT_NE(key_, nullptr);
    cert_ = X509_new();
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert_), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
    X509_set_issuer_name(cert_, X509_get_subject_name(cert_));
    ASSERT_GT(X509_sign(cert_, key_, EVP_sha256()), 0);
    server_ctx_ = SSL_CTX_new(DTLS_server_method());
    client_ctx_ = SSL_CTX_new(DTLS_client_method());
    ASSERT_EQ(SSL_CTX_use_certificate(server_ctx_, cert_), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(server_ctx_, key_), 1);
    ERR_clear_error();
  }

  void TearDown() override {
    for (SSL* ssl : {client_.ssl, server_.ssl, doomed_.ssl}) SSL_free(ssl);
    SSL_CTX_free(client_ctx_);
    SSL_CTX_free(server_ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
    ERR_clear_error();
  }

  // A client and a server that finished their handshake.
  void connect_pair() {
    client_ = make_end(client_ctx_);
    server_ = make_end(server_ctx_);
    for (int round = 0; round < 10; ++round) {
      const int c = SSL_connect(client_.ssl);
      carry(client_, server_);
      const int s = SSL_accept(server_.ssl);
      carry(server_, client_);
      if (c == 1 && s == 1) return;
    }
    FAIL() << "the handshake did not finish";
  }

  // What libwebrtc leaves behind when it closes a session whose handshake is under way.
  void leave_an_error_behind() {
    doomed_ = make_end(client_ctx_);
    (void)SSL_connect(doomed_.ssl);
    ASSERT_LT(SSL_shutdown(doomed_.ssl), 0);
    ASSERT_NE(ERR_peek_error(), 0u) << "closing a session in mid-handshake left no error";
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* server_ctx_ = nullptr;
  SSL_CTX* client_ctx_ = nullptr;
  End client_;
  End server_;
  End doomed_;
};

// A read with nothing waiting, and a write the transport cannot take at the moment (libwebrtc's
// DTLS channel blocks while the connection cannot send): both must say "try again".
TEST_F(OpenSslErrorQueue, AWorkingSessionThatMustWaitIsNotBroken) {
  connect_pair();
  char buffer[64];
  const struct {
    const char* call;
    std::function<int()> run;
    int expected;
  } kCases[] = {
      {"SSL_read", [&] { return SSL_read(client_.ssl, buffer, sizeof buffer); },
       SSL_ERROR_WANT_READ},
      {"SSL_write",
       [&] {
         SSL_set0_wbio(client_.ssl, BIO_new(blocked_method()));
         return SSL_write(client_.ssl, "ping", 4);
       },
       SSL_ERROR_WANT_WRITE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.call);
    leave_an_error_behind();
    const int result = c.run();
    EXPECT_EQ(SSL_get_error(client_.ssl, result), c.expected);
    SSL_free(doomed_.ssl);
    doomed_ = End{};
  }
}

}  // namespace
