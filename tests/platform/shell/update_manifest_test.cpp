/*
 * Checks version ordering first, then the manifest reader that relies on it to decide whether an
 * update is offered. The reader returns one of three alternatives: an offer, no update, or an
 * error string. The tests check which alternative is held, and the fields of the offer, but not
 * the wording of errors.
 */
#include "platform/shell/update_manifest.h"

#include <gtest/gtest.h>

namespace morvo::platform::shell {
namespace {

TEST(SemVer, Precedence) {
  struct Case {
    std::string_view a, b;
    int expected;  // sign of compare(a, b)
  };
  // Numeric parts compare as numbers, so 2.10.0 beats 2.9.9 and beta.2 comes before beta.10. A
  // pre-release ranks below its release, a word ranks above a number, and a leading "v" or a build
  // suffix changes nothing.
  const Case cases[] = {
      {"2.5.1", "2.5.1", 0},         {"2.5.2", "2.5.1", 1},
      {"2.10.0", "2.9.9", 1},        {"3.0.0", "2.99.99", 1},
      {"2.6.0-beta.1", "2.6.0", -1}, {"2.6.0-beta.2", "2.6.0-beta.10", -1},
      {"2.6.0-alpha", "2.6.0-1", 1}, {"v2.5.1", "2.5.1", 0},
      {"2.5.1+build.7", "2.5.1", 0},
  };
  for (const auto& c : cases) {
    const auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    const auto order = compare(*a, *b);
    // Reduces the result to -1, 0 or 1, so only its sign matters.
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.expected) << c.a << " vs " << c.b;
  }
  for (std::string_view bad : {"", "2.5", "2.5.1.0", "02.5.1", "2.x.1", "2.5.1-", "2.5.1-a..b"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
}

TEST(UpdateManifest, Cases) {
  const SemVer current = *parse_semver("2.5.1");
  const std::string newer = R"({"version":"2.6.0","notes":"fixes","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://dl.example/morvo-2.6.0","signature":"c2ln"}}})";
  auto offer = read_update_manifest(newer, current);
  ASSERT_TRUE(std::holds_alternative<UpdateOffer>(offer));
  EXPECT_EQ(std::get<UpdateOffer>(offer).version, "2.6.0");
  EXPECT_EQ(std::get<UpdateOffer>(offer).url, "https://dl.example/morvo-2.6.0");
  EXPECT_EQ(std::get<UpdateOffer>(offer).signature, "c2ln");
  EXPECT_EQ(std::get<UpdateOffer>(offer).notes, "fixes");

  // An equal or older version needs no "platforms" entry to count as no update, while the same gap
  // in a newer manifest is an error below.
  EXPECT_TRUE(
      std::holds_alternative<NoUpdate>(read_update_manifest(R"({"version":"2.5.1"})", current)));
  EXPECT_TRUE(
      std::holds_alternative<NoUpdate>(read_update_manifest(R"({"version":"2.4.9"})", current)));

  for (
      std::string_view bad : {
          "not json",
          R"({"version":"two"})",
          R"({"version":"2.6.0"})",
          R"({"version":"2.6.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})",
          R"({"version":"2.6.0","platforms":{"linux-x86_64":{"url":"http://dl.example/m","signature":"s"}}})",
          R"({"version":"2.6.0","platforms":{"linux-x86_64":{"url":"https://dl.example/m"}}})",
      }) {
    EXPECT_TRUE(std::holds_alternative<std::string>(read_update_manifest(bad, current))) << bad;
  }
}

}  // namespace
}  // namespace morvo::platform::shell
