#pragma once
// The system clipboard's text for the page. WebKitGTK hands the page "" from the clipboard API
// when another program owns the CLIPBOARD selection, so a paste that is not the browser's own
// paste event asks the host instead.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace desktop {

// The most text handed to the page, in UTF-8 bytes. The answer is copied several times on its way
// (GTK's buffer, the reply's JSON, the script engine's string) on the main thread, and the editor
// is slow to take more than a few MiB at once; Ctrl+V, which needs no copy through the host, still
// pastes anything larger.
inline constexpr std::size_t kClipboardTextBytes = 16 * 1024 * 1024;

using ClipboardText = std::expected<std::string, std::string>;

// What the page gets for the text GTK handed over (null: no text on the clipboard): the text, ""
// when there is none, or "too_large" past the limit.
ClipboardText clipboard_text_answer(const char* text, std::size_t limit = kClipboardTextBytes);

// Reads the CLIPBOARD selection's text without blocking the loop; `done` runs once on the main
// thread. Main thread only. The text is never logged.
void request_clipboard_text(std::function<void(ClipboardText)> done);

}  // namespace desktop
