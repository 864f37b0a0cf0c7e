#pragma once
// Process start-up: from the first instruction until the window's event loop runs.
#include <expected>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "native/cloud/remote.h"

namespace shell {

// The process entry; returns the exit code (or never returns).
int process_main(int argc, char** argv);
// The start-up steps, in order; ends the process.
[[noreturn]] void run(const std::vector<std::string>& args);

void allow_cloud_socket(desktop::Context& context, const cloud::Remote& remote);
std::expected<void, std::string> setup_app(desktop::App& app, cloud::Remote remote);
void on_page_load(desktop::App& app, desktop::Window& window, const desktop::PageLoad& load);
void focus_main_window(desktop::App& app, const std::vector<std::string>& args, const std::string& cwd);

// Writes a fatal start-up message and ends the process with code 101.
[[noreturn]] void fatal(const std::string& message);

}  // namespace shell
