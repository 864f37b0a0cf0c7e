#include "folder/journal/text.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace journal {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool hyphenated(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

constexpr std::array<std::int8_t, 256> kBase64 = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < abc.size(); ++i) t[static_cast<unsigned char>(abc[i])] = static_cast<std::int8_t>(i);
  return t;
}();

std::string_view extension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return path.substr(dot + 1);
}

}  // namespace

bool parses_as_uuid(std::string_view t) {
  if (t.size() == 32) {
    for (char c : t) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') return hyphenated(t.substr(1, 36));
  if (t.size() == 45 && t.starts_with("urn:uuid:")) return hyphenated(t.substr(9));
  return hyphenated(t);
}

std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source");
    }
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[b[i] >> 4]);
    out.push_back(digits[b[i] & 0x0F]);
  }
  return out;
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<unsigned char> out(text.size() / 4 * 3 - pad);
  std::size_t o = 0;
  const std::size_t whole = pad ? text.size() - 4 : text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < whole; i += 4) {
    int a = kBase64[in[i]], b = kBase64[in[i + 1]], c = kBase64[in[i + 2]], d = kBase64[in[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    std::uint32_t group = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                          (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
    out[o++] = static_cast<unsigned char>(group >> 16);
    out[o++] = static_cast<unsigned char>(group >> 8);
    out[o++] = static_cast<unsigned char>(group);
  }
  if (pad) {
    std::size_t i = whole;
    int a = kBase64[in[i]], b = kBase64[in[i + 1]], c = pad == 1 ? kBase64[in[i + 2]] : 0;
    if ((a | b | c) < 0) return std::nullopt;
    std::uint32_t group = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                          (static_cast<std::uint32_t>(c) << 6);
    // The bits the padded group leaves over must be zero, so that one text means one content.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    out[o++] = static_cast<unsigned char>(group >> 16);
    if (pad == 1) out[o++] = static_cast<unsigned char>(group >> 8);
  }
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
