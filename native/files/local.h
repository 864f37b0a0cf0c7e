#pragma once
// The native workspace state behind the `local` command.
#include <nlohmann/json.hpp>

#include <expected>
#include <mutex>
#include <string>

namespace desktop {
class App;
}

namespace files {

struct Local {
  std::mutex mutex;
  std::string data_dir;
};

// Opens the device state in the application's data folder and registers `Local` on the app.
std::expected<void, std::string> open_local_state(desktop::App& app);

}  // namespace files
