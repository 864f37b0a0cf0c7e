/*
 * Builds the escaped copy in one pass over the bytes, without validating UTF-8.
 */
#include "native/files/text.h"

namespace files {

std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // Doubled, so a literal backslash before an n differs from an escaped line break.
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // The loop's own step skips the third byte.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace files
