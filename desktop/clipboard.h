#pragma once
// The system clipboard's text for the page. WebKitGTK hands the page "" from the clipboard API
// when another program owns the CLIPBOARD selection, so a paste that is not the browser's own
// paste event asks the host instead.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The largest picture handed to the page: the most a card attachment may hold.
inline constexpr std::size_t kClipboardImageBytes = 64 * 1024 * 1024;

// A PNG picture as base64, nothing when the clipboard holds none, or an error code.
using ClipboardImage = std::expected<std::optional<std::string>, std::string>;

// What the page gets for the image/png bytes GTK handed over (`offered` false: the owner had
// none): nothing, the bytes as base64, "too_large" past the limit, or "unsupported" when they are
// not a PNG file whatever the owner called them.
ClipboardImage clipboard_image_answer(std::string_view bytes, bool offered, std::size_t limit = kClipboardImageBytes);

// Reads the CLIPBOARD selection's image/png without blocking the loop; `done` runs once on the
// main thread. Main thread only. WebKitGTK hands the page's paste event no files for a picture,
// so pasting one asks the host.
void request_clipboard_image(std::function<void(ClipboardImage)> done);

}  // namespace desktop
