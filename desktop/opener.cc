/*
 * Opens URIs and paths with the desktop's default application through GIO, and shows a file in its
 * folder by asking the file manager over the session bus. open_path turns its path into a URI for
 * open_uri, and reveal_path falls back to open_path on the parent folder. Each of the three asks
 * recorded first, which in testing builds can take the request and have it count as done.
 */
#include "desktop/opener.h"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

namespace desktop {

namespace {
#if defined(QUILLFEN_TESTING)
// QUILLFEN_TEST_OPENER names a file that records what would have been opened, one line each,
// instead of starting programs during tests.
bool recorded(const std::string& what, const std::string& target) {
  const char* file = std::getenv("QUILLFEN_TEST_OPENER");
  // Unset or empty, the variable leaves the request to the real launcher.
  if (!file || !file[0]) return false;
  std::ofstream(file, std::ios::app) << what << ' ' << target << '\n';
  return true;
}
#else
bool recorded(const std::string&, const std::string&) { return false; }
#endif
}  // namespace

bool open_uri(const std::string& uri) {
  if (recorded("open", uri)) return true;
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return ok;
}

bool open_path(const std::string& path) {
  if (recorded("open", path)) return true;
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  bool ok = open_uri(uri);
  g_free(uri);
  return ok;
}

bool reveal_path(const std::string& path) {
  if (recorded("reveal", path)) return true;
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool ok = false;
  if (bus) {
    const char* uris[] = {uri, nullptr};
    // Blocks the calling thread for up to 5000 ms. A null result means the call failed and `error`
    // is set, which leads to the fallback below.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (result) {
      ok = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  }
  if (error) g_error_free(error);
  g_free(uri);
  if (!ok) {
    // No file manager answers on the bus: open the folder that holds the file.
    GFile* parent = g_file_get_parent(file);
    // The root folder has no parent; `ok` then stays false.
    if (parent) {
      char* parent_path = g_file_get_path(parent);
      if (parent_path) {
        ok = open_path(parent_path);
        g_free(parent_path);
      }
      g_object_unref(parent);
    }
  }
  g_object_unref(file);
  return ok;
}

}  // namespace desktop
