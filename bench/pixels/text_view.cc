// The native floor of key to first changed pixels: a plain GTK text view holding a page's text,
// the caret at the end of one of its lines.
//
//   bench_text_view FILE LINE
//
// Once the window is drawn with the caret's line in view, prints "ready XID X Y W H": the
// toplevel's X window and the text's visible rectangle relative to it. Runs until stdin closes,
// then prints "line TEXT": the caret's line as the keys left it.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct View {
  GtkWidget* window;
  GtkTextView* text;
  bool scrolled = false;
  bool told = false;
};

gboolean tell(gpointer data) {
  auto* view = static_cast<View*>(data);
  if (view->told) return G_SOURCE_REMOVE;
  // Scrolled again once laid out: the first scroll ran before the lines had their heights.
  if (!view->scrolled) {
    view->scrolled = true;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view->text);
    gtk_text_view_scroll_to_mark(view->text, gtk_text_buffer_get_insert(buffer), 0.0, TRUE, 0.0, 0.5);
    return G_SOURCE_CONTINUE;
  }
  GtkWidget* widget = GTK_WIDGET(view->text);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, view->window, 0, 0, &x, &y)) return G_SOURCE_CONTINUE;
  view->told = true;
  std::printf("ready %lu %d %d %d %d\n", GDK_WINDOW_XID(gtk_widget_get_window(view->window)), x, y,
              gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

// Prints the caret's line as it is now, so the caller can check every key landed.
gboolean input_closed(GIOChannel*, GIOCondition, gpointer data) {
  auto* view = static_cast<View*>(data);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view->text);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
  gtk_text_iter_set_line_offset(&start, 0);
  end = start;
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  gchar* line = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::printf("line %s\n", line);
  std::fflush(stdout);
  g_free(line);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_text_view FILE LINE\n");
    return 2;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(argv[1], &contents, &length, &error)) {
    std::fprintf(stderr, "bench_text_view: %s\n", error->message);
    return 1;
  }
  // A blinking caret would change pixels with no key.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);

  View view{};
  view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(view.window), 1200, 900);
  gtk_window_move(GTK_WINDOW(view.window), 0, 0);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // Scrollbars beside the text, not over it: an overlay one fades in and out with no key.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroll), FALSE);
  view.text = GTK_TEXT_VIEW(gtk_text_view_new());
  gtk_text_view_set_wrap_mode(view.text, GTK_WRAP_WORD_CHAR);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.text);
  gtk_text_buffer_set_text(buffer, contents, static_cast<int>(length));
  g_free(contents);
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_line(buffer, &at, std::atoi(argv[2]));
  if (!gtk_text_iter_ends_line(&at)) gtk_text_iter_forward_to_line_end(&at);
  gtk_text_buffer_place_cursor(buffer, &at);
  gtk_container_add(GTK_CONTAINER(scroll), GTK_WIDGET(view.text));
  gtk_container_add(GTK_CONTAINER(view.window), scroll);
  g_signal_connect(view.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(view.window);
  gtk_widget_grab_focus(GTK_WIDGET(view.text));
  gtk_text_view_scroll_to_mark(view.text, gtk_text_buffer_get_insert(buffer), 0.0, TRUE, 0.0, 0.5);
  // Told once the line's scroll has been laid out and drawn.
  g_timeout_add(1000, tell, &view);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_HUP | G_IO_IN | G_IO_ERR), input_closed, &view);
  gtk_main();
  return 0;
}
