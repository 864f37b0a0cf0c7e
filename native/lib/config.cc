/*
 * Builds the desktop context from the header's constants and the caller's asset tables, and
 * returns it by value; nothing here reads a file or can report a failure.
 */
#include "native/lib/config.h"

namespace shell {

desktop::Context generated_context(const EmbeddedAssets& assets) {
  desktop::Context context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.identifier = kIdentifier;

  auto& window = context.window;
  window.label = "main";
  window.title = kProductName;
  window.url = "index.html";
  window.width = 1280;
  window.height = 824;
  window.min_width = 360;
  window.min_height = 480;
  window.center = true;
  window.drag_drop_enabled = false;
  window.background = {9, 9, 10, 255};

  context.csp = desktop::Csp::parse(kBuildCsp);
  context.dev_csp = desktop::Csp::parse(kDevCsp);
  context.dev_url = "http://127.0.0.1:1420/";
  context.plugins = nlohmann::json::object();

  // The page may use only these framework commands: events, and closing its own window.
  desktop::Capability capability;
  capability.identifier = "main-capability";
  capability.windows = {"main"};
  // A framework command that the page newly needs must be added here by its exact name.
  capability.commands = {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|destroy",
                         "plugin:window|close"};
  context.capabilities.push_back(std::move(capability));

  context.assets = assets.table;
  for (auto hash : assets.script_hashes) context.script_hashes.emplace_back(hash);
  // A null page_hashes leaves the context's own default in place, whereas table is passed on
  // without a check.
  if (assets.page_hashes) context.page_hashes = *assets.page_hashes;
  return context;
}

}  // namespace shell
