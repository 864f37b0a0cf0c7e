#pragma once
// The one UTF-8 check of the host: file contents, names and paths from the disk, watcher paths.
#include <string_view>

namespace storage {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view text);

}  // namespace storage
