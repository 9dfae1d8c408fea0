/*
 * Runs the update installer on real files with real minisign signatures. One signed package must
 * replace the program and become executable. Each bad combination of package, signature and key
 * must give the signature error and leave the old program's bytes alone.
 */
#include "platform/shell/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/shell/minisign.h"
#include "platform/shell/signing_fixture.h"

namespace morvo::platform::shell {
namespace {

using testing::bytes_of;

TEST(UpdateInstall, OnlyASignedPackageReplacesTheProgram) {
  testing::SigningFolder folder("update-install");
  // A failed minisign run marks the test failed but returns only from the helper, so the lines
  // after it still run.
  folder.make_key("release");
  folder.make_key("stranger");
  const std::string package = "#!/bin/sh\necho new program\n";
  folder.write("package", package);
  folder.sign("release", "package", "package.sig", "morvo 2.6.0");
  folder.sign("stranger", "package", "stranger.sig", "morvo 2.6.0");
  const std::string key = folder.read("release.pub");
  const std::string old_program = "old program";

  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    std::string signature;
    std::string key;
    bool installed;
  };
  auto tampered = bytes_of(package);
  // Flips one bit of the fourth byte, turning the "b" of "/bin" into "c"; the length stays the
  // same.
  tampered[3] ^= 1;
  const Case cases[] = {
      {"signed by the release key", bytes_of(package), folder.read("package.sig"), key, true},
      {"tampered package", tampered, folder.read("package.sig"), key, false},
      {"signed by another key", bytes_of(package), folder.read("stranger.sig"), key, false},
      {"no key built in", bytes_of(package), folder.read("package.sig"), "", false},
      {"no signature", bytes_of(package), "", key, false},
  };
  for (const auto& c : cases) {
    // Puts the old program back, so an earlier install cannot affect this case.
    folder.write("morvo", old_program);
    const auto error = install_verified_update(folder.path("morvo"), c.package, c.signature, c.key);
    if (c.installed) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(folder.read("morvo"), package) << c.name;
      struct stat info {};
      ASSERT_EQ(::stat(folder.path("morvo").c_str(), &info), 0);
      EXPECT_TRUE(info.st_mode & S_IXUSR) << c.name;
    } else {
      EXPECT_EQ(error, kSignatureFailedText) << c.name;
      EXPECT_EQ(folder.read("morvo"), old_program) << c.name;
    }
    // No "morvo.update" may be left beside the program, whether the install succeeded or failed.
    EXPECT_FALSE(std::filesystem::exists(folder.path("morvo.update"))) << c.name;
  }
}

}  // namespace
}  // namespace morvo::platform::shell
