/*
 * Parses a minisign public key and the text of a signature file into fixed-size arrays, then
 * checks Ed25519 signatures with libsodium. The two checks cover different things:
 * signature_matches ties the comment and its version to the key, verify_digest ties the file's
 * hash to it, so a file is proven only when both return true.
 */
#include "native/cloud/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "folder/journal/text.h"

namespace cloud {

namespace {

// Splits at LF and drops one CR before it. A final line break adds no empty line: "a\nb\n" and
// "a\nb" both give two lines, which the exact line counts below rely on. The views point into
// `text` and must not outlive it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// N comes from the array's type. On short input `out` keeps its old content.
template <std::size_t N>
bool take(std::string_view bytes, std::size_t at, std::array<unsigned char, N>& out) {
  if (bytes.size() < at + N) return false;
  std::memcpy(out.data(), bytes.data() + at, N);
  return true;
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(std::string_view configured) {
  auto file = journal::decode_base64(configured);
  if (!file) return std::nullopt;
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
  auto raw = journal::decode_base64(lines[1]);
  // "Ed", the key id, the Ed25519 key.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) return std::nullopt;
  MinisignKey key{};
  // 2 + 8 + 32 = 42 bytes, tested above, so neither copy can run short and their results go
  // unread.
  take(*raw, 2, key.id);
  take(*raw, 10, key.key);
  return key;
}

std::optional<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return std::nullopt;
  auto raw = journal::decode_base64(lines[1]);
  // Only "ED": the legacy "Ed" form signs the whole file unhashed.
  if (!raw || raw->size() != 74 || !raw->starts_with("ED")) return std::nullopt;
  auto global = journal::decode_base64(lines[3]);
  if (!global || global->size() != 64) return std::nullopt;
  MinisignSignature sig{};
  // 2 + 8 + 64 = 74 bytes here, with the signature in the key's place.
  take(*raw, 2, sig.key_id);
  take(*raw, 10, sig.signature);
  take(*global, 0, sig.global_signature);
  // Kept without its prefix, because the global signature is checked over the text after it.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  return sig;
}

bool signature_matches(const MinisignKey& key, const MinisignSignature& sig, std::string_view version) {
  if (sig.key_id != key.id) return false;
  // The global signature covers the 64 raw signature bytes followed by the comment, so neither can
  // be swapped alone.
  std::string signed_text(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_text += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                                  signed_text.size(), key.key.data()) != 0) {
    return false;
  }
  // The comment names the version, so an older signed file cannot pass as a newer release.
  std::string wanted = "version:" + std::string(version);
  std::string_view comment = sig.trusted_comment;
  // Compares whole words: for 1.2.0, "version:1.2.01" does not match.
  while (!comment.empty()) {
    auto end = comment.find_first_of(" \t");
    if (comment.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return false;
}

bool verify_digest(const MinisignKey& key, const MinisignSignature& sig, const std::array<unsigned char, 64>& digest) {
  return sig.key_id == key.id &&
         crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
}

}  // namespace cloud
