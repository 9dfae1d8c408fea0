/*
 * Checks a file against a detached minisign signature, using libsodium's Ed25519.
 * verify_minisign() parses the key and the signature, compares their key ids, then verifies two
 * signatures: one over the file or its hash, the other over the first signature and the trusted
 * comment. The parsers accept a minisign file as it is or wrapped in base64, and give nothing at
 * the first part that does not fit.
 */
#include "platform/shell/minisign.h"

#include <array>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace morvo::platform::shell {

namespace {

constexpr std::size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, kKeyIdBytes> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The lines are views into `text`, which must outlive them. Empty lines inside the text are kept,
// so the parsers can rely on fixed positions; a final newline adds no line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // sodium_init() returns 1 when the library is already initialised, so only a negative result is
  // a failure. The static runs it once, even with several threads calling.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A text that is a minisign file itself, or the base64 form of one.
std::optional<std::string> unwrap(std::string_view text) {
  text = trim(text);
  // The plain form is tested first; its spaces and colon could never pass as base64.
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text);
  if (decoded && trim(*decoded).starts_with("untrusted comment:")) return decoded;
  return std::nullopt;
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
  std::string key_line;
  if (auto file = unwrap(text)) {
    const auto lines = lines_of(trim(*file));
    if (lines.size() < 2) return std::nullopt;
    // Copied because the lines point into `file`, which ends with this block.
    key_line = std::string(trim(lines[1]));
  } else {
    // A key may also be given as its bare base64 line, without the comment line above it.
    key_line = std::string(trim(text));
  }
  const auto raw = base64_decode(key_line);
  // Two algorithm bytes, 8 of key id and 32 of key make 42. The exact size also keeps the copies
  // below within the decoded bytes.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), raw->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

std::optional<Signature> parse_signature(std::string_view text) {
  const auto file = unwrap(text);
  if (!file) return std::nullopt;
  const auto lines = lines_of(trim(*file));
  // The order is fixed: untrusted comment, signature, trusted comment, global signature. Lines
  // after the fourth are ignored.
  if (lines.size() < 4) return std::nullopt;
  constexpr std::string_view kTrustedPrefix = "trusted comment: ";
  if (!lines[2].starts_with(kTrustedPrefix)) return std::nullopt;

  const auto raw = base64_decode(trim(lines[1]));
  // Here the total is 2 + 8 + 64 = 74 bytes.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES) return std::nullopt;
  Signature sig;
  // The tag "ED" means the signature covers a hash of the file, "Ed" the file's own bytes.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return std::nullopt;
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(sig.signature.data(), raw->data() + 2 + kKeyIdBytes, crypto_sign_BYTES);

  // Not trimmed, because the comment's bytes are part of what the global signature covers;
  // dropping a trailing space would make verification fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
  std::memcpy(sig.global_signature.data(), global->data(), crypto_sign_BYTES);
  return sig;
}

}  // namespace

bool is_valid_minisign_public_key(std::string_view public_key) {
  return parse_public_key(public_key).has_value();
}

SignatureError verify_minisign(std::span<const std::uint8_t> file, std::string_view signature,
                               std::string_view public_key) {
  if (!sodium_ready()) return SignatureError::Invalid;
  const auto key = parse_public_key(public_key);
  if (!key) return SignatureError::BadPublicKey;
  const auto sig = parse_signature(signature);
  if (!sig) return SignatureError::BadSignature;
  // The id is only a label and proves nothing by itself; comparing it lets a signature made with
  // another key be told apart from one that does not verify.
  if (sig->key_id != key->key_id) return SignatureError::KeyMismatch;

  int file_ok = -1;
  if (sig->prehashed) {
    // Prehashed signatures cover the unkeyed 64-byte BLAKE2b hash, so the size must stay at the
    // maximum.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    file_ok = crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(),
                                          key->key.data());
  } else {
    file_ok = crypto_sign_verify_detached(sig->signature.data(), file.data(), file.size(),
                                          key->key.data());
  }
  if (file_ok != 0) return SignatureError::Invalid;

  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(sig->signature.begin(), sig->signature.end());
  // The order is the signature's 64 bytes, then the comment: a 10-byte comment gives 74 bytes to
  // verify. An altered comment is therefore refused even when the file itself verifies.
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(),
                                  key->key.data()) != 0) {
    return SignatureError::Invalid;
  }
  return SignatureError::None;
}

}  // namespace morvo::platform::shell
