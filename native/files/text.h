#pragma once
// Small text helpers of the `local` command: single-line detail texts.
#include <optional>
#include <string>
#include <string_view>

namespace files {

// The text with backslashes, line breaks and the Unicode line and paragraph separators escaped,
// so that it stays on one line after an error code.
std::string single_line(std::string_view text);

}  // namespace files
