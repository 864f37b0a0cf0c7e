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

ClipboardImage clipboard_image_answer(std::string_view bytes, bool offered, std::size_t limit) {
  if (!offered || bytes.empty()) return std::optional<std::string>();
  if (bytes.size() > limit) return std::unexpected("too_large");
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.starts_with(kSignature)) return std::unexpected("unsupported");
  std::unique_ptr<gchar, decltype(&g_free)> text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()), g_free);
  return std::optional<std::string>(text.get());
}

void request_clipboard_image(std::function<void(ClipboardImage)> done) {
  using Done = std::function<void(ClipboardImage)>;
  auto* pending = new Done(std::move(done));
  gtk_clipboard_request_contents(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern_static_string("image/png"),
      [](GtkClipboard*, GtkSelectionData* data, gpointer held) {
        std::unique_ptr<Done> fn(static_cast<Done*>(held));
        // A length below zero: the owner had no image/png (or never answered).
        gint length = data ? gtk_selection_data_get_length(data) : -1;
        const guchar* bytes = length > 0 ? gtk_selection_data_get_data(data) : nullptr;
        std::string_view view = bytes ? std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)) : std::string_view();
        (*fn)(clipboard_image_answer(view, length >= 0));
      },
      pending);
}

}  // namespace desktop
