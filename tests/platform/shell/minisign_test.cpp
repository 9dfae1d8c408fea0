/*
 * Checks verify_minisign against keys and signatures made by the signing fixture, with variants
 * damaged in one place each, and the check of a public key on its own. The suite makes two key
 * pairs and three signatures of one package once; the tests read those files and alter copies in
 * memory. The expected values tell apart text that cannot be read, a signature from a different
 * key, and a signature that does not fit the content.
 */
#include "platform/shell/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/signing_fixture.h"

namespace morvo::platform::shell {
namespace {

using testing::bytes_of;

// Encodes three bytes at a time as a 24-bit number read in four 6-bit digits; one or two bytes
// left over are padded with zero bits and "=". For "AB" the number is 0x414200, its digits are 16,
// 20 and 8, and the result is "QUI=".
std::string base64(std::string_view text) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // The cast to uint8_t comes first because char may be signed: a byte from 0x80 up would
    // otherwise extend its sign into the upper bits and index outside the alphabet.
    const unsigned n = (unsigned(std::uint8_t(text[i])) << 16) |
                       (unsigned(std::uint8_t(text[i + 1])) << 8) |
                       unsigned(std::uint8_t(text[i + 2]));
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
            kAlphabet[n & 63]};
  }
  if (i + 1 == text.size()) {
    const unsigned n = unsigned(std::uint8_t(text[i])) << 16;
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    const unsigned n =
        (unsigned(std::uint8_t(text[i])) << 16) | (unsigned(std::uint8_t(text[i + 1])) << 8);
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared by the whole suite, so tests must not write to it. The keys and the package come
    // first because the signatures are made from them.
    folder_ = new testing::SigningFolder("minisign");
    folder_->make_key("a");
    folder_->make_key("b");
    folder_->write("package", kPackage);
    // Prehashed form (minisign's default) and the legacy form, both with key a.
    folder_->sign("a", "package", "hashed.sig", "morvo 2.6.0");
    folder_->sign("a", "package", "legacy.sig", "morvo 2.6.0", true);
    folder_->sign("b", "package", "other.sig", "morvo 2.6.0");
  }

  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static std::string text(const char* name) { return folder_->read(name); }

  // A string_view made from a literal ends at its first zero byte, so the bytes added here must
  // not include one.
  static constexpr std::string_view kPackage = "the new program, byte for byte\n\x01\x02\x03";
  static inline testing::SigningFolder* folder_ = nullptr;
};

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE records the failure but carries on, and replace() throws for a position past the
  // end, so the miss has to be caught here again.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(MinisignTest, Cases) {
  const std::string key = text("a.pub");
  // Drops the comment line and keeps the base64 line, to show that a key is accepted without its
  // comment.
  const std::string key_line = key.substr(key.find('\n') + 1);
  const std::string hashed = text("hashed.sig");
  const std::string legacy = text("legacy.sig");
  const auto package = bytes_of(kPackage);
  auto tampered_package = package;
  // Flips one bit and keeps the length, so only the content can give the change away.
  tampered_package.back() ^= 1;
  // A digit of the key line swapped for a byte above ASCII, which some decoders read as a digit.
  std::string high_byte_key = key;
  // The last newline closes the key line, so two places before it is still a digit of the key.
  high_byte_key[high_byte_key.rfind('\n') - 2] = '\xc0';

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string signature;
    std::string public_key;
    SignatureError expected;
  };
  // BadPublicKey and BadSignature stand for text that does not parse, KeyMismatch for a readable
  // signature whose key id is not that of the given key, and Invalid for one that names the right
  // key but fails verification. The trusted comment is signed too, so changing it alone gives
  // Invalid.
  const Case cases[] = {
      {"prehashed signature", package, hashed, key, SignatureError::None},
      {"legacy signature", package, legacy, key, SignatureError::None},
      {"base64 forms as the manifest and the build setting carry them", package, base64(hashed),
       base64(key), SignatureError::None},
      {"key line alone", package, hashed, key_line, SignatureError::None},
      {"tampered file, prehashed", tampered_package, hashed, key, SignatureError::Invalid},
      {"tampered file, legacy", tampered_package, legacy, key, SignatureError::Invalid},
      {"empty file", {}, hashed, key, SignatureError::Invalid},
      {"signed with another key", package, text("other.sig"), key, SignatureError::KeyMismatch},
      {"tampered trusted comment", package, replaced(hashed, "morvo 2.6.0", "morvo 9.9.9"), key,
       SignatureError::Invalid},
      {"trusted comment of the legacy form tampered", package,
       replaced(legacy, "morvo 2.6.0", "morvo 2.6.1"), key, SignatureError::Invalid},
      {"missing key", package, hashed, "", SignatureError::BadPublicKey},
      {"broken key", package, hashed, "untrusted comment: x\nRWQnot-a-key\n",
       SignatureError::BadPublicKey},
      {"key with a byte above 0x7f", package, hashed, high_byte_key, SignatureError::BadPublicKey},
      {"not a signature", package, "hello", key, SignatureError::BadSignature},
      {"signature without its trusted comment", package,
       hashed.substr(0, hashed.find("trusted comment:")), key, SignatureError::BadSignature},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_minisign(c.file, c.signature, c.public_key), c.expected) << c.name;
  }
}

TEST_F(MinisignTest, TheKeyIdOfTheSignatureMustMatchEvenWhenTheBytesVerify) {
  // Signature by key a, but with key b's id written into it: refused before any curve check.
  const std::string hashed = text("hashed.sig");
  const auto lines_end = hashed.find('\n');
  // Takes the second line, between the first two newlines; the extra 1 subtracted is the first
  // newline itself.
  const std::string sig_line =
      hashed.substr(lines_end + 1, hashed.find('\n', lines_end + 1) - lines_end - 1);
  auto raw = base64_decode(sig_line);
  ASSERT_TRUE(raw.has_value());
  const std::string other_key = text("b.pub");
  // A key is 42 bytes, two of algorithm, eight of key id and 32 of key, which makes exactly 56
  // base64 digits without padding.
  auto other_raw = base64_decode(other_key.substr(other_key.find('\n') + 1, 56));
  ASSERT_TRUE(other_raw.has_value());
  // Bytes 2 to 9 hold the key id in both the signature and the key, so this swaps the id and
  // leaves the algorithm and the signature proper as they were.
  raw->replace(2, 8, other_raw->substr(2, 8));
  const std::string forged = replaced(hashed, sig_line, base64(*raw));
  EXPECT_EQ(verify_minisign(bytes_of(kPackage), forged, text("a.pub")),
            SignatureError::KeyMismatch);
}

TEST_F(MinisignTest, KeySettingCheck) {
  EXPECT_TRUE(is_valid_minisign_public_key(text("a.pub")));
  EXPECT_TRUE(is_valid_minisign_public_key(base64(text("a.pub"))));
  EXPECT_FALSE(is_valid_minisign_public_key(""));
  // Three digits, far short of the 56 a key takes.
  EXPECT_FALSE(is_valid_minisign_public_key("RWQ"));
}

}  // namespace
}  // namespace morvo::platform::shell
