#include "platform/shell/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvo::platform::shell {
namespace {

TEST(Base64Decode, OnlyCanonicalTextDecodes) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"+/+/", "\xfb\xff\xbf"},
      {std::string("AAAA"), std::string("\0\0\0", 3)},
      // Every byte outside the ASCII alphabet is refused, those >= 0x80 included.
      {"Q\x80JD", std::nullopt},
      {"QUJ\xff", std::nullopt},
      {"QU\xc3\xa9", std::nullopt},
      {"QU-D", std::nullopt},  // the URL-safe alphabet is another encoding
      {"QU_D", std::nullopt},
      {"QUJD\n", std::nullopt},
      {" QUJD", std::nullopt},
      // Padding: required, only at the end, at most two.
      {"QQ", std::nullopt},
      {"QUI", std::nullopt},
      {"QQ=", std::nullopt},
      {"Q===", std::nullopt},
      {"====", std::nullopt},
      {"QQ==QUJD", std::nullopt},
      {"QU=D", std::nullopt},
      {"Q=I=", std::nullopt},
      // Left-over bits beyond the last byte must be zero: one text per byte string.
      {"QR==", std::nullopt},
      {"QUJ=", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode(c.text), c.bytes) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace morvo::platform::shell
