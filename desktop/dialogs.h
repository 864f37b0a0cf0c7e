#pragma once
// Native file dialogs. They run on the main thread, modal to the window; a pool thread that asks
// for one waits for the answer.
#include <optional>
#include <string>

#include "desktop/app.h"

namespace desktop {

struct FileDialog {
  std::string title;
  std::optional<std::string> suggested_name;  // save dialogs
  std::optional<std::string> folder;          // where the dialog starts
};

// The chosen path, or nothing when the user cancelled. Blocks; never call on the main thread
// from inside a command that the main thread waits for.
std::optional<std::string> pick_folder(App& app, const FileDialog& dialog);
std::optional<std::string> save_file(App& app, const FileDialog& dialog);

}  // namespace desktop
