// Joining over wss:// against the media server stand-in listening with TLS: the client trusts
// the system's certificate authorities (here a test authority named by SSL_CERT_FILE) and
// checks the host name, so a certificate for another host or one nobody vouches for is refused.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "async/runtime.h"
#include "livekit/standin.h"
#include "platform/room/livekit/livekit_room.h"
#include "rig/rig_env.h"

namespace morvo::platform::room::livekit {
namespace {

using test::run_command;

// A test certificate authority and server certificates made with openssl in a fresh folder.
class Certificates {
 public:
  // The authority has to be made first, because signed_by_ca needs ca.pem and ca.key. The && chain
  // stops at the first command that fails and leaves ok_ false. The process id in the folder name
  // keeps test processes running side by side apart.
  Certificates() : dir_(std::string(::testing::TempDir()) + "tls-" + std::to_string(::getpid())) {
    // With -nodes the private keys are written without a passphrase, so nothing has to be typed to
    // load them.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    ok_ = run_command("mkdir -p '" + dir_ + "'").exit_code == 0 &&
          run("openssl req -x509" + ec +
              " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Morvo Test CA'" +
              " -addext basicConstraints=critical,CA:TRUE -addext "
              "keyUsage=critical,keyCertSign,cRLSign") &&
          signed_by_ca("localhost") && signed_by_ca("elsewhere.example") &&
          run("openssl req -x509" + ec +
              " -keyout self.key -out self.pem -days 2 -subj /CN=localhost" +
              " -addext subjectAltName=DNS:localhost");
  }
  ~Certificates() { (void)run_command("rm -rf '" + dir_ + "'"); }
  Certificates(const Certificates&) = delete;
  Certificates& operator=(const Certificates&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] std::string path(const std::string& file) const { return dir_ + "/" + file; }

 private:
  // The file names in the commands are relative, so each one runs after a cd in its own shell; if
  // the cd fails, && keeps the command from writing elsewhere. Error output is dropped, which
  // leaves the exit code as the only sign of failure.
  bool run(const std::string& command) {
    return run_command("cd '" + dir_ + "' && " + command + " 2>/dev/null").exit_code == 0;
  }

  // Makes a key and a request, then an extension file, then the signed certificate. The host name
  // goes into the extension file because signing takes the extensions from there. The host also
  // serves as the file stem, so "localhost" gives localhost.key and localhost.pem.
  bool signed_by_ca(const std::string& host) {
    return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
               host + ".key -out " + host + ".csr -subj /CN=" + host) &&
           run("printf 'subjectAltName=DNS:" + host +
               "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + host +
               ".ext") &&
           run("openssl x509 -req -in " + host +
               ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out " + host +
               ".pem -extfile " + host + ".ext");
  }

  std::string dir_;
  bool ok_ = false;
};

struct TlsCase {
  const char* name;
  const char* certificate;  // file stem in the certificate folder
  bool joins;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

class SecureSignalling : public ::testing::TestWithParam<TlsCase> {};

TEST_P(SecureSignalling, JoinsOnlyWithACertificateForTheHostFromATrustedAuthority) {
  Certificates certificates;
  ASSERT_TRUE(certificates.ok()) << "openssl could not make the test certificates";
  const std::string stem = GetParam().certificate;
  // The host stays localhost in all cases and only the certificate changes, so the outcome depends
  // on the certificate alone.
  test::StandIn server({"SFU_TLS_CERT=" + certificates.path(stem + ".pem"),
                        "SFU_TLS_KEY=" + certificates.path(stem + ".key"),
                        "SFU_TLS_HOST=localhost"});
  ASSERT_TRUE(server.running());
  ASSERT_EQ(server.url().rfind("wss://localhost:", 0), 0u) << server.url();
  // The stand-in's control calls are plain HTTP, so the token comes from its command line tool.
  auto token = run_command("node '" + std::string(MORVO_SOURCE_DIR) +
                           "/tests/sfu/src/token_cli.js' alice secure");
  // The tool ends its output with a newline, which the loop below strips so that it does not
  // become part of the token.
  ASSERT_EQ(token.exit_code, 0);
  while (!token.output.empty() && token.output.back() == '\n') token.output.pop_back();
  ::setenv("SSL_CERT_FILE", certificates.path("ca.pem").c_str(), 1);

  async::Runtime runtime({.worker_threads = 2});
  // The coroutine reaches its captures through the lambda object, a temporary that lives until the
  // end of this full expression. block_on waits inside that expression; a task stored first and
  // run later would be left with dangling captures.
  runtime.block_on([&]() -> async::Task<void> {
    auto joined =
        co_await connect_signalling_room(runtime.executor(), server.url(), token.output, {});
    // Only EXPECT checks can be used here: the ASSERT macros leave with a plain return, which a
    // coroutine does not allow.
    EXPECT_EQ(joined.ok(), GetParam().joins) << (joined.ok() ? "joined" : joined.error().text);
    if (joined.ok()) {
      EXPECT_EQ(joined.value().room->local_participant().identity(), "alice");
      (void)co_await joined.value().room->close();
    } else {
      std::printf("refused: %s\n", joined.error().text.c_str());
      // A refused certificate must come back as a connection error with a text, not as a join that
      // fails later.
      EXPECT_EQ(joined.error().kind, RoomErrorKind::Connection);
      EXPECT_FALSE(joined.error().text.empty());
    }
  }());
  ::unsetenv("SSL_CERT_FILE");
}

// Each refusal isolates one check: the elsewhere.example certificate has a good chain but the
// wrong name, the self-signed one has the right name but no known issuer.
INSTANTIATE_TEST_SUITE_P(
    Certificates, SecureSignalling,
    ::testing::Values(TlsCase{"TrustedForTheHost", "localhost", true},
                      TlsCase{"TrustedForAnotherHost", "elsewhere.example", false},
                      TlsCase{"SelfSigned", "self", false}),
    [](const ::testing::TestParamInfo<TlsCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace morvo::platform::room::livekit
