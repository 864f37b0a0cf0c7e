#include "desktop/clipboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>

namespace desktop {

ClipboardText clipboard_text_answer(const char* text, std::size_t limit) {
  if (!text) return std::string();
  // Measured before copying, so an oversized text is never copied.
  std::size_t size = ::strnlen(text, limit + 1);
  if (size > limit) return std::unexpected("too_large");
  return std::string(text, size);
}

void request_clipboard_text(std::function<void(ClipboardText)> done) {
  using Done = std::function<void(ClipboardText)>;
  auto* pending = new Done(std::move(done));
  // GTK asks the selection's owner and calls back from the main loop once it answered, gave up or
  // timed out; the text it hands over is UTF-8 (invalid bytes become U+FFFD in the reply's JSON).
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Done> fn(static_cast<Done*>(data));
        (*fn)(clipboard_text_answer(text));
      },
      pending);
}

}  // namespace desktop
