#include "native/files/local.h"

#include "desktop/app.h"

namespace files {

std::expected<void, std::string> open_local_state(desktop::App& app) {
  auto dir = desktop::ensure_data_dir(app.context().identifier);
  if (!dir) return std::unexpected(dir.error());
  auto local = std::make_shared<Local>();
  local->data_dir = *dir;
  app.manage(local);
  return {};
}

}  // namespace files
