#pragma once
// Verification of minisign signatures (Ed25519, libsodium) for downloaded update packages.
// Both signature forms are accepted: "ED" (the file's BLAKE2b-512 hash is signed) and the
// legacy "Ed" (the file itself is signed). The key id of the signature must match the public
// key's, and the trusted comment must carry a valid signature too, so a comment cannot be
// altered without the key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/base64.h"

namespace morvo::platform::shell {

enum class SignatureError {
  None,
  BadPublicKey,  // not a minisign public key (or none configured)
  BadSignature,  // not a minisign signature text
  KeyMismatch,   // signed with another key
  Invalid,       // the file or the trusted comment does not match the signature
};

// What every refused update reports.
inline constexpr std::string_view kSignatureFailedText = "The signature verification failed";

// `public_key`: the key line of a minisign public-key file, the whole two-line file, or the
// base64 form of that file (as the updater setting holds it). `signature`: the text of a .minisig
// file, or its base64 form (as update manifests carry it). Returns None when `file` is signed.
[[nodiscard]] SignatureError verify_minisign(std::span<const std::uint8_t> file,
                                             std::string_view signature,
                                             std::string_view public_key);

// Whether the key setting is usable at all (an empty or broken key refuses every update).
[[nodiscard]] bool is_valid_minisign_public_key(std::string_view public_key);

}  // namespace morvo::platform::shell
