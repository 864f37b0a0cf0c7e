/*
 * Recognises UUID spellings, turns bytes into base64 and back, and classes paths by extension.
 * Encoding is handed to libsodium; decoding is done here through a lookup table built at compile
 * time. The functions keep no state between calls, and a refusal comes back as false or nullopt.
 */
#include "folder/journal/text.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "folder/storage/uuid.h"

namespace journal {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Searches the whole path, so a dot in a folder name counts: "dir.png/readme" gives "png/readme",
// which matches no media kind.
std::string_view extension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return path.substr(dot + 1);
}

// Each character's six bits already in their place in a group of four, or kOutside when the
// character is not of the alphabet: a group is four loads and an OR, and the text's validity one
// test at its end.
constexpr std::uint32_t kOutside = 1u << 24;
using Places = std::array<std::array<std::uint32_t, 256>, 4>;
// 'B' is number 1, so its four rows hold 1 << 18, 1 << 12, 1 << 6 and 1. The mark in bit 24 lies
// above the 24 data bits, so it survives the OR.
constexpr Places kPlaces = [] {
  Places t{};
  for (auto& row : t) row.fill(kOutside);
  constexpr std::string_view abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < abc.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) t[k][static_cast<unsigned char>(abc[i])] = static_cast<std::uint32_t>(i) << (18 - 6 * k);
  }
  return t;
}();

}  // namespace

bool parses_as_uuid(std::string_view t) {
  if (t.size() == 32) {
    for (char c : t) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return storage::is_uuid(t.substr(1, 36));
  if (t.size() == 45 && t.starts_with("urn:uuid:")) return storage::is_uuid(t.substr(9));
  return storage::is_uuid(t);
}

std::string encode_base64(std::string_view bytes) {
  // This length counts a terminating NUL: one byte needs 5 and empty input 1, so there is a
  // character to pop below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes and decodes to empty content; other text has at least four characters from
  // here on, which reading the second-last one needs.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t whole = text.size() - (pad ? 4 : 0);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint32_t seen = 0;
  std::string out(whole / 4 * 3 + (pad ? 3 - pad : 0), '\0');
  char* o = out.data();
  for (std::size_t i = 0; i < whole; i += 4, o += 3) {
    const std::uint32_t group = kPlaces[0][in[i]] | kPlaces[1][in[i + 1]] | kPlaces[2][in[i + 2]] | kPlaces[3][in[i + 3]];
    // Refusal waits until the end; '=' is outside the table, so padding in an earlier group is
    // caught here too.
    seen |= group;
    o[0] = static_cast<char>(group >> 16);
    o[1] = static_cast<char>(group >> 8);
    o[2] = static_cast<char>(group);
  }
  if (pad) {
    const unsigned char* g = in + whole;
    // "QQ==" gives 0x410000, whose low 16 bits are zero, so it decodes to 'A'; "QR==" gives
    // 0x411000 and is refused.
    const std::uint32_t group = kPlaces[0][g[0]] | kPlaces[1][g[1]] | (pad == 1 ? kPlaces[2][g[2]] : 0);
    seen |= group;
    // The bits the padded group leaves over must be zero, so that one text means one content.
    if ((group & (pad == 1 ? 0xFFu : 0xFFFFu)) != 0) seen |= kOutside;
    o[0] = static_cast<char>(group >> 16);
    if (pad == 1) o[1] = static_cast<char>(group >> 8);
  }
  if (seen & kOutside) return std::nullopt;
  return out;
}

bool is_journal_media_path(std::string_view path) {
  auto ext = extension(path);
  if (ext.empty() || ext.size() > 4) return false;
  std::string lower(ext);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kinds[] = {"png",  "jpg",  "jpe",  "gif",  "bmp",  "tif",  "mp3",
                                               "wav",  "ogg",  "m4a",  "mp4",  "pdf",  "apng", "jpeg",
                                               "jfif", "webp", "avif", "heic", "heif", "tiff", "webm"};
  for (auto k : kinds) {
    if (lower == k) return true;
  }
  return false;
}

}  // namespace journal
