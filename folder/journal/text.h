#pragma once
// Small text helpers of the journal: strict UTF-8 walking, UUID texts, base64 and path classes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// Calls `visit(code_point)` for each character of well-formed UTF-8 text; false as soon as the
// text is not well-formed (overlong forms, surrogates and values past U+10FFFF included) or
// `visit` answers false.
template <class F>
bool each_code_point(std::string_view text, F&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t cp;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    if (!visit(cp)) return false;
    i += len;
  }
  return true;
}

// True when the text parses as a UUID: hyphenated (8-4-4-4-12), 32 digits without hyphens, the
// hyphenated form in braces, or with the "urn:uuid:" prefix; hexadecimal digits of either case.
bool parses_as_uuid(std::string_view text);

// Base64 of media bodies and saved copies: the standard alphabet with '=' padding.
std::string encode_base64(std::string_view bytes);
// Canonical padding, nothing else allowed (no blanks, no left-over bits); nullopt when it does
// not decode.
std::optional<std::string> decode_base64(std::string_view text);

// The journal's own media class, by the extension after the last '.' (ASCII lower-cased).
bool is_journal_media_path(std::string_view path);
inline bool is_side_file_path(std::string_view path) { return path.starts_with(".quillfen/"); }

inline constexpr std::string_view kMarkerPath = ".quillfen/project.json";

}  // namespace journal
