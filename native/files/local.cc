// The `local` command inside the application: its state at start-up and its entry from the page.
#include "native/files/local.h"

#include <filesystem>
#include <system_error>

#include "desktop/app.h"
#include "desktop/dialogs.h"
#include "desktop/opener.h"
#include "desktop/runtime.h"
#include "folder/journal/db.h"

namespace files {

std::expected<std::shared_ptr<Local>, std::string> make_local(const std::string& data_dir, Host host) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected("cannot create the data folder " + data_dir + ": " + ec.message());
  auto db = journal::open_workspace_db(data_dir + "/workspace.sqlite3");
  if (!db) {
    std::string detail = db.error().detail.empty() ? "" : " (" + db.error().detail + ")";
    return std::unexpected("cannot open the device database: " + storage::folder_error_text(db.error()) + detail);
  }
  return std::make_shared<Local>(std::move(*db), std::move(host));
}

std::expected<void, std::string> open_local_state(desktop::App& app) {
  auto dir = desktop::ensure_data_dir(app.context().identifier);
  if (!dir) return std::unexpected(dir.error());
  Host host;
  // The dialogs block this pool thread and run on the main thread; no title, starting folder or
  // filter is set.
  host.pick_folder = [&app] { return desktop::pick_folder(app, desktop::FileDialog{}); };
  host.save_file = [&app](const std::string& suggested) {
    desktop::FileDialog dialog;
    dialog.suggested_name = suggested;
    return desktop::save_file(app, dialog);
  };
  host.open_path = [](const std::string& path) {
    bool ok = false;
    desktop::on_main_wait([&] { ok = desktop::open_path(path); });
    return ok;
  };
  host.reveal_path = [](const std::string& path) {
    bool ok = false;
    desktop::on_main_wait([&] { ok = desktop::reveal_path(path); });
    return ok;
  };
  host.emit = [&app](const std::string& event, const nlohmann::json& payload) { app.emit(event, payload); };
  host.hold = [&app](const std::string& ticket, std::string bytes) { return app.hold(ticket, std::move(bytes)); };
  auto local = make_local(*dir, std::move(host));
  if (!local) return std::unexpected(local.error());
  // A second registration keeps the first.
  app.manage(std::move(*local));
  // Pieces the page posts go to the registered state, as its `local` commands do.
  app.receive_pieces([state = app.state<Local>()](std::string_view token, std::uint64_t at,
                                                  std::string_view bytes) -> std::optional<std::string> {
    if (!state) return "storage";
    return post_export_piece(*state, token, at, bytes);
  });
  return {};
}

void local(desktop::Invoke& invoke, Command command) {
  auto state = invoke.app->state<Local>();
  invoke.app->runtime().spawn_blocking([state, resolver = invoke.resolver, command = std::move(command)] {
    try {
      if (!state) return resolver.reject("storage");
      std::shared_ptr<void> handing;
      auto answer = run_local_blocking(*state, command, &handing);
      if (answer) {
        resolver.resolve(std::move(*answer));
      } else {
        resolver.reject(std::move(answer.error()));
      }
      // The main thread runs its tasks in the order given: this one lets the folder's checks go
      // once the listing's answer, given before it, has been handed to the page.
      if (handing) desktop::on_main([handing = std::move(handing)]() mutable { handing.reset(); });
      copy_log_after(*state);
    } catch (...) {
      // The task ended with a fault.
      resolver.reject("storage");
    }
  });
}

}  // namespace files
