/*
 * Shows GTK's native folder and save choosers and returns the chosen path. Both public functions
 * go through run_dialog, which does the GTK work inside on_main_wait and passes the result back
 * through a captured local. Builds with QUILLFEN_TESTING can take the answers from a file instead,
 * before any GTK call.
 */
#include "desktop/dialogs.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop/window.h"

namespace desktop {

namespace {

#if defined(QUILLFEN_TESTING)
// Scripted answers: QUILLFEN_TEST_DIALOGS names a JSON file holding a list; each dialog takes
// the first entry (a path, or null for cancel) and writes the rest back.
std::optional<std::optional<std::string>> scripted_answer() {
  const char* file = std::getenv("QUILLFEN_TEST_DIALOGS");
  // The outer optional says whether answers are scripted at all, the inner one whether a path was
  // chosen. Nothing here sends run_dialog on to the real dialog.
  if (!file || !file[0]) return std::nullopt;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  Json answers = Json::parse(text.str(), nullptr, false);
  // A file that is missing, malformed or used up counts as a cancel, so a scripted run never opens
  // a real dialog.
  if (!answers.is_array() || answers.empty()) return std::optional<std::string>();
  Json first = answers.front();
  answers.erase(answers.begin());
  // The temporary stream closes at the end of this statement, so the shortened list is on disk
  // before the next dialog reads it.
  std::ofstream(file, std::ios::trunc) << answers.dump();
  if (first.is_string()) return std::optional<std::string>(first.get<std::string>());
  return std::optional<std::string>();
}
#endif

std::optional<std::string> run_dialog(App& app, const FileDialog& dialog, GtkFileChooserAction action) {
#if defined(QUILLFEN_TESTING)
  if (auto answer = scripted_answer()) return *answer;
#endif
  // Written by the lambda through a reference, so it has to outlive the call below; it stays empty
  // unless a path is accepted.
  std::optional<std::string> chosen;
  on_main_wait([&] {
    Window* window = app.window("main");
    // Without a main window the dialog has no parent. The two null labels leave the button texts
    // to GTK.
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title.c_str(), window ? window->gtk_window() : nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (dialog.suggested_name) gtk_file_chooser_set_current_name(chooser, dialog.suggested_name->c_str());
    }
    // GTK starts in Recent, where Open stays disabled for a folder: start at home instead.
    if (dialog.folder) gtk_file_chooser_set_current_folder(chooser, dialog.folder->c_str());
    else if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    // Runs a nested main loop until the user responds, so other main-thread events are handled
    // meanwhile.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
      // The string is the caller's to free. GTK returns null for a choice with no local path,
      // which then reads as a cancel.
      if (char* path = gtk_file_chooser_get_filename(chooser)) {
        chosen = path;
        g_free(path);
      }
    }
    g_object_unref(native);
  });
  return chosen;
}

}  // namespace

std::optional<std::string> pick_folder(App& app, const FileDialog& dialog) {
  return run_dialog(app, dialog, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
}

std::optional<std::string> save_file(App& app, const FileDialog& dialog) {
  return run_dialog(app, dialog, GTK_FILE_CHOOSER_ACTION_SAVE);
}

}  // namespace desktop
