#pragma once
// Small text helpers of the `local` command: base64 both ways and single-line detail texts.
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Standard alphabet with '=' padding.
std::string encode_base64(std::string_view bytes);
// Standard alphabet, canonical '=' padding, nothing else; nullopt when it does not decode.
std::optional<std::string> decode_base64(std::string_view text);

// The text with backslashes, line breaks and the Unicode line and paragraph separators escaped,
// so that it stays on one line after an error code.
std::string single_line(std::string_view text);

}  // namespace files
