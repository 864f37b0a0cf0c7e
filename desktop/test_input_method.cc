/*
 * Under QUILLFEN_TESTING, gives a web view a scripted input method driven by key events; otherwise
 * the installer does nothing. filter_key_event gathers letters a to z into a preedit through
 * set_preedit, and finish ends it, committing the table's entry for the typed text or the text
 * itself. The state hangs on the context object as GObject data, so install_test_input_method must
 * attach it before the view can call the hooks.
 */
#include "desktop/test_input_method.h"

#if defined(QUILLFEN_TESTING)

#include <gdk/gdkkeysyms.h>

#include <cstdlib>
#include <map>
#include <string>

namespace desktop {

namespace {

struct ScriptedIme {
  WebKitInputMethodContext parent;
};

struct ScriptedImeClass {
  WebKitInputMethodContextClass parent_class;
};

struct ImeState {
  bool on = false;
  std::string preedit;
  // With the table "ni=X", typing n, i and Return commits X; with no entry, ni is committed as
  // typed.
  std::map<std::string, std::string> table;
};

G_DEFINE_TYPE(ScriptedIme, scripted_ime, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

ImeState& state_of(WebKitInputMethodContext* context) {
  return *static_cast<ImeState*>(g_object_get_data(G_OBJECT(context), "quillfen-ime"));
}

void get_preedit(WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor) {
  const ImeState& state = state_of(context);
  if (text) *text = g_strdup(state.preedit.c_str());
  if (underlines) {
    *underlines = nullptr;
    if (!state.preedit.empty()) {
      auto length = static_cast<guint>(g_utf8_strlen(state.preedit.c_str(), -1));
      *underlines = g_list_append(nullptr, webkit_input_method_underline_new(0, length));
    }
  }
  // Cursor and underline are measured in characters, not bytes, and the cursor stays at the end.
  if (cursor) *cursor = static_cast<guint>(g_utf8_strlen(state.preedit.c_str(), -1));
}

void set_preedit(WebKitInputMethodContext* context, std::string text) {
  ImeState& state = state_of(context);
  // Taken before the move replaces the old text, so preedit-started goes out only for the first
  // letter.
  bool started = state.preedit.empty() && !text.empty();
  state.preedit = std::move(text);
  if (started) g_signal_emit_by_name(context, "preedit-started");
  g_signal_emit_by_name(context, "preedit-changed");
}

void finish(WebKitInputMethodContext* context, bool commit) {
  ImeState& state = state_of(context);
  if (state.preedit.empty()) return;
  std::string text = state.preedit;
  if (auto found = state.table.find(text); found != state.table.end()) text = found->second;
  // The preedit goes before the commit, as GTK's own input methods do it.
  state.preedit.clear();
  g_signal_emit_by_name(context, "preedit-changed");
  g_signal_emit_by_name(context, "preedit-finished");
  if (commit) g_signal_emit_by_name(context, "committed", text.c_str());
}

gboolean filter_key_event(WebKitInputMethodContext* context, GdkEventKey* key) {
  ImeState& state = state_of(context);
  bool press = key->type == GDK_KEY_PRESS;
  if (key->keyval == GDK_KEY_F9) {
    if (press) {
      // Switching off commits what is pending, so no preedit outlives the mode.
      if (state.on) finish(context, true);
      state.on = !state.on;
    }
    // Returning TRUE for releases as well keeps the page from seeing a release whose press was
    // taken.
    return TRUE;
  }
  if (!state.on) return FALSE;
  guint32 ch = gdk_keyval_to_unicode(key->keyval);
  bool letter = ch >= 'a' && ch <= 'z';
  if (letter) {
    if (press) set_preedit(context, state.preedit + static_cast<char>(ch));
    return TRUE;
  }
  if (state.preedit.empty()) return FALSE;
  switch (key->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      if (press) finish(context, true);
      return TRUE;
    case GDK_KEY_Escape:
      if (press) finish(context, false);
      return TRUE;
    case GDK_KEY_BackSpace:
      if (press) {
        std::string text = state.preedit;
        // One byte is one letter here, because only a to z is ever appended.
        text.pop_back();
        if (text.empty()) finish(context, false);
        else set_preedit(context, text);
      }
      return TRUE;
    default:
      return TRUE;
  }
}

void reset(WebKitInputMethodContext* context) {
  ImeState& state = state_of(context);
  if (!state.preedit.empty()) finish(context, false);
}

void scripted_ime_class_init(ScriptedImeClass* klass) {
  auto* base = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  base->get_preedit = get_preedit;
  base->filter_key_event = filter_key_event;
  base->reset = reset;
}

void scripted_ime_init(ScriptedIme*) {}

std::map<std::string, std::string> parse_table(const char* spec) {
  std::map<std::string, std::string> table;
  std::string all = spec;
  size_t at = 0;
  // For "a=1,b=2" the pairs start at 0 and 4; at then becomes 8, past the length 7, and the loop
  // ends.
  while (at <= all.size()) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    std::string pair = all.substr(at, end - at);
    // The first '=' splits the pair; a pair without one is skipped and a repeated key takes the
    // later value.
    if (size_t eq = pair.find('='); eq != std::string::npos) table[pair.substr(0, eq)] = pair.substr(eq + 1);
    at = end + 1;
  }
  return table;
}

}  // namespace

void install_test_input_method(WebKitWebView* view) {
  const char* spec = std::getenv("QUILLFEN_TEST_IME");
  if (!spec) return;
  auto* context = WEBKIT_INPUT_METHOD_CONTEXT(g_object_new(scripted_ime_get_type(), nullptr));
  auto* state = new ImeState{false, {}, parse_table(spec)};
  // The context owns the state from here and deletes it when finalised.
  g_object_set_data_full(G_OBJECT(context), "quillfen-ime", state, [](gpointer p) { delete static_cast<ImeState*>(p); });
  webkit_web_view_set_input_method_context(view, context);
  g_object_unref(context);
}

}  // namespace desktop

#else

namespace desktop {
void install_test_input_method(WebKitWebView*) {}
}  // namespace desktop

#endif
