#pragma once
// Verification of minisign signatures of the prehashed form ("ED": Ed25519 over the BLAKE2b-512
// digest of the file), the only form the update accepts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

struct MinisignKey {
  std::array<unsigned char, 8> id;
  std::array<unsigned char, 32> key;
};

struct MinisignSignature {
  std::array<unsigned char, 8> key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature;
};

// The key as configured: base64 (standard, padded) of the two-line public key file.
std::optional<MinisignKey> parse_minisign_key(std::string_view configured);
// The text of a .minisig file; nullopt unless it is the prehashed form, well formed.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);
// True when the signature is from `key`, its global signature covers its trusted comment and
// the comment names `version` ("version:<version>" as one of its words).
bool signature_matches(const MinisignKey& key, const MinisignSignature& sig, std::string_view version);
// True when `sig` signs the file whose BLAKE2b-512 digest is `digest`.
bool verify_digest(const MinisignKey& key, const MinisignSignature& sig, const std::array<unsigned char, 64>& digest);

}  // namespace cloud
