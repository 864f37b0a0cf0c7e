#pragma once
// Opens URLs and files with the user's default handlers and shows files in the file manager.
// Never through a shell.
#include <string>

namespace desktop {

// Each returns false when the system could not do it. Main thread.
bool open_uri(const std::string& uri);
bool open_path(const std::string& path);
bool reveal_path(const std::string& path);

}  // namespace desktop
