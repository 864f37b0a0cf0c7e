#include "desktop/window.h"
#include "desktop/software_gl.h"
#include "desktop/test_input_method.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/held.h"
#include "desktop/internals_js.h"
#include "desktop/pieces.h"
#include "desktop/runtime.h"

namespace desktop {

namespace {

constexpr std::string_view kOrigin = "quillfen://localhost";
// Long strings of one message, at most (the page sends any more within the text).
constexpr std::int32_t kMaxSideStrings = 64;

std::string text_of(JSCValue* value) {
  char* raw = jsc_value_to_string(value);
  std::string text(raw ? raw : "");
  g_free(raw);
  return text;
}

// A page's message: its JSON text, or a list of that text and the long strings it names, which
// are not read as JSON (see json_text.h).
bool read_message(JSCValue* value, std::string& text, std::vector<std::string>& side) {
  if (jsc_value_is_string(value)) {
    text = text_of(value);
    return true;
  }
  if (!jsc_value_is_array(value)) return false;
  JSCValue* length = jsc_value_object_get_property(value, "length");
  std::int32_t count = jsc_value_is_number(length) ? jsc_value_to_int32(length) : 0;
  g_object_unref(length);
  if (count < 2 || count > kMaxSideStrings + 1) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
    const bool ok = jsc_value_is_string(item);
    if (ok && i == 0) text = text_of(item);
    else if (ok) side.push_back(text_of(item));
    g_object_unref(item);
    if (!ok) return false;
  }
  return true;
}

bool same_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with(kOrigin) && (u.size() == kOrigin.size() || u[kOrigin.size()] == '/');
}

// Answers the request with `body` and the headers; the body is handed to the engine without a copy.
void respond(WebKitURISchemeRequest* request, std::string body, const std::vector<std::pair<const char*, std::string>>& headers,
             int status = 200, const char* reason = "OK") {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(list, name, value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, list);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void refuse(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The page's fetch of the bytes a command's answer held for it (see held.h): a GET by this
// window's own view, of a ticket it was given, answered once.
void serve_held(App& app, WebKitURISchemeRequest* request, std::string_view path) {
  Window* window = app.window(app.context().window.label);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto ticket = held_ticket(path);
  std::optional<std::string> bytes;
  if (ticket && window && webkit_uri_scheme_request_get_web_view(request) == window->web_view() && method &&
      std::string_view(method) == "GET") {
    bytes = app.take_held(*ticket);
  }
  if (!bytes) return refuse(request);
  respond(request, std::move(*bytes),
          {{"Content-Type", "application/octet-stream"}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
}

// The request's body, read whole up to `most` bytes (a longer body is cut there); nothing when it
// cannot be read.
std::optional<std::string> read_body(WebKitURISchemeRequest* request, std::size_t most) {
  std::string bytes;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return bytes;
  bool ok = true;
  while (ok && bytes.size() < most) {
    const std::size_t at = bytes.size();
    bytes.resize(std::min(most, at + (std::size_t{1} << 20)));
    gsize got = 0;
    ok = g_input_stream_read_all(body, bytes.data() + at, bytes.size() - at, &got, nullptr, nullptr);
    bytes.resize(at + got);
    if (got == 0) break;
  }
  g_object_unref(body);
  if (!ok) return std::nullopt;
  return bytes;
}

// Answers a posted piece: 200 when written, else 400 with the error code as the text.
void answer_piece(WebKitURISchemeRequest* request, const std::optional<std::string>& error) {
  std::vector<std::pair<const char*, std::string>> headers = {
      {"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  if (!error) return respond(request, {}, headers);
  respond(request, *error, headers, 400, "Bad Request");
}

// Bytes that this window's own page posted (see pieces.h): a piece of a streamed export, written on
// the blocking pool as a message's work is, or an upload's body, held for its call. Only a POST
// from the window's view showing a page of our origin is taken; any other request is answered
// "not found".
void serve_piece(App& app, WebKitURISchemeRequest* request, std::string_view path) {
  Window* window = app.window(app.context().window.label);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto piece = piece_path(path);
  auto ticket = upload_ticket(path);
  // The engine hands the handler no Origin header; the view and the page it shows say who asks,
  // as for a message.
  const bool own = window && view == window->web_view() && same_origin(webkit_web_view_get_uri(view));
  if ((!piece || !app.piece_sink()) && !ticket) return refuse(request);
  if (!own || !method || std::string_view(method) != "POST") return refuse(request);
  // One byte past the most is enough to tell a body too large.
  auto bytes = read_body(request, (ticket ? kMostUploadBytes : kMostPieceBytes) + 1);
  if (!bytes) return answer_piece(request, "io");
  if (ticket) {
    if (bytes->size() > kMostUploadBytes) return answer_piece(request, "too_large");
    // Refused when the ticket is held already or the store is full.
    if (!app.hold_posted(std::string(*ticket), std::move(*bytes))) return answer_piece(request, "too_large");
    return answer_piece(request, std::nullopt);
  }
  g_object_ref(request);
  // The task holds its own sink: it may still run while the application is taken down.
  app.runtime().spawn_blocking([sink = app.piece_sink(), request, token = std::string(piece->token), at = piece->at,
                                bytes = std::move(*bytes)] {
    std::optional<std::string> error;
    try {
      error = sink(token, at, bytes);
    } catch (...) {
      error = "storage";
    }
    on_main([request, error = std::move(error)] {
      answer_piece(request, error);
      g_object_unref(request);
    });
  });
}

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* app = static_cast<App*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "/";
  if (same_origin(uri) && path.starts_with(kHeldPath)) return serve_held(*app, request, path);
  if (same_origin(uri) && (path.starts_with(kPiecePath) || path.starts_with(kUploadPath))) return serve_piece(*app, request, path);
  const auto* assets = app->context().assets;
  std::optional<ServedAsset> served;
  if (same_origin(uri) && assets) served = serve_asset(*assets, std::string(path));
  if (!served) return refuse(request);
  // Setting headers replaces the content type, so it goes in with them.
  std::string type = served->mime;
  if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
  std::vector<std::pair<const char*, std::string>> headers = {
      {"Content-Type", type}, {"X-Content-Type-Options", "nosniff"}, {"Access-Control-Allow-Origin", std::string(kOrigin)}};
  if (served->mime == "text/html") {
    auto policy = app->context().page_csp(served->path);
    if (!policy.empty()) headers.emplace_back("Content-Security-Policy", std::move(policy));
  }
  respond(request, std::move(served->body), headers);
}

// The web view's own menu offers Reload (which drops unsaved work), Back, Open Link in New
// Window and Download Linked File. The page shows its own menu; this one is refused, except
// for an editable field's editing, spelling and input-method items.
bool keeps_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) return TRUE;
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    if (!keeps_item(webkit_context_menu_item_get_stock_action(item))) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Nothing is ever saved to the Downloads folder unasked: files leave through our own dialogs.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// WebKitGTK's navigator.languages holds only the process locale ("C" under C.UTF-8) and
// ignores LANGUAGE; the page's language choice needs the user's list. The first Russian or
// English entry wins, else the first one, as a tag ("en_US.UTF-8" becomes "en-US").
std::string preferred_language() {
  const gchar* const* names = g_get_language_names();
  auto tag = [](std::string name) {
    name = name.substr(0, name.find_first_of(".@"));
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
  };
  std::string first;
  for (const gchar* const* at = names; at && *at; ++at) {
    std::string name = tag(*at);
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (first.empty()) first = name;
    std::string base = name.substr(0, name.find('-'));
    if (base == "ru" || base == "en") return name;
  }
  return first;
}

// Testing programs only: a page's print dialog opens preset to GTK's "Print to File" as PDF at
// the path QUILLFEN_TEST_PRINT names, so a test presses Return (or Escape) and reads the file.
// Returning FALSE keeps the default handler, which prints the frame that asked; the release
// program connects no handler at all.
gboolean on_test_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  const char* target = std::getenv("QUILLFEN_TEST_PRINT");
  if (!target || !*target) return FALSE;
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  if (gchar* uri = g_filename_to_uri(target, nullptr, nullptr)) {
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
  }
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  return FALSE;
}

constexpr double kFootprintPollSeconds = 300;

}  // namespace

Window::Window(App& app, const WindowConfig& config, const std::string& data_dir)
    : app_(app), label_(config.label) {
  // Before the web view exists: its web process takes the environment when it starts.
  set_painting_environment(software_gl());
  std::string data = data_dir + "/webview";
  std::string cache = data_dir + "/webview-cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // The web view measures its process's footprint by reading /proc/self/smaps on the page's thread,
  // every 30 s by default: tens of milliseconds with the thousands of mappings a software GL driver
  // leaves, a stall that lands on whatever the user is doing. System memory pressure reaches the
  // web process without this poll.
  // The limit and thresholds stay the engine's own (releases from a third, then half, of the RAM up
  // to 3 GB; never killed). A 10,000-page project works at a footprint of 300–600 MB, so a threshold
  // low enough to bound it is crossed at every read, and each strict release (a full collection, the
  // compiled code thrown away) stalls the page another 50–65 ms for some 25 MB given back, while its
  // peaks come and go between reads. A kill threshold would be a crash under the user.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kFootprintPollSeconds);
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                 "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context_, "quillfen", serve_request, &app_, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillfen");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillfen");
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (std::string language = preferred_language(); !language.empty()) {
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(web_context_, languages);
  }
  if (app_.options().automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The page's own wss connections are checked against the system's trust, not the host's
  // test CA: a testing program trusts the stand-in service's certificate for its address.
  if (app_.options().testing) {
    const char* cert = std::getenv("QUILLFEN_TEST_SERVER_CERT");
    if (cert && *cert) {
      GError* error = nullptr;
      if (GTlsCertificate* certificate = g_tls_certificate_new_from_file(cert, &error)) {
        webkit_web_context_allow_tls_certificate_for_host(web_context_, certificate, "127.0.0.1");
        g_object_unref(certificate);
      } else {
        g_clear_error(&error);
      }
    }
  }

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      kInternalsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // QUILLFEN_TEST_HOOKS=off leaves a testing page without its test hooks, so that timing the
  // start measures what a user's program does.
  const char* hooks = std::getenv("QUILLFEN_TEST_HOOKS");
  if (app_.options().testing && !(hooks && std::string_view(hooks) == "off")) {
    WebKitUserScript* flag = webkit_user_script_new(
        "Object.defineProperty(window, '__QUILLFEN_TESTING__', {value: true});", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, flag);
    webkit_user_script_unref(flag);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quillfen", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received", G_CALLBACK(on_script_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                       "user-content-manager", content_, "is-controlled-by-automation",
                                       app_.options().automation ? TRUE : FALSE, nullptr));
  install_test_input_method(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  const auto& bg = config.background;
  GdkRGBA rgba{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
  webkit_web_view_set_background_color(view_, &rgba);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // The window's own background shows before the page paints.
  GtkCssProvider* css = gtk_css_provider_new();
  char* color = gdk_rgba_to_string(&rgba);
  std::string rule = std::string("window.quillfen-main { background-color: ") + color + "; }";
  g_free(color);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(window_);
  gtk_style_context_add_class(style, "quillfen-main");
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (app_.options().testing) g_signal_connect(view_, "print", G_CALLBACK(on_test_print), nullptr);
}

Window::~Window() {
  if (!destroyed_ && window_) gtk_widget_destroy(window_);
  if (content_) g_object_unref(content_);
  if (web_context_) g_object_unref(web_context_);
}

void Window::load(const std::string& url) {
  url_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void Window::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void Window::unminimize() {
  if (!destroyed_) gtk_window_deiconify(GTK_WINDOW(window_));
}

void Window::set_focus() {
  if (destroyed_) return;
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void Window::close() {
  if (destroyed_) return;
  if (!on_delete(window_, nullptr, this)) destroy();
}

void Window::destroy() {
  if (!destroyed_) gtk_widget_destroy(window_);
}

void Window::deliver(const std::string& token, std::uint32_t callback, std::int64_t seq,
                     const std::string& json) {
  if (destroyed_) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "t", "s", token.c_str());
  g_variant_dict_insert(&dict, "c", "u", callback);
  g_variant_dict_insert(&dict, "s", "x", static_cast<gint64>(seq));
  g_variant_dict_insert(&dict, "j", "s", json.c_str());
  static constexpr char kBody[] =
      "const q = window.__QUILLFEN_INTERNALS__; if (q) q.deliver(t, c, s, j);";
  webkit_web_view_call_async_javascript_function(view_, kBody, -1, g_variant_dict_end(&dict), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  // A dead page cannot answer the request, so the window just closes.
  if (w->web_process_dead_ || !w->app_.has_listener(kCloseRequested)) return FALSE;
  w->app_.emit(std::string(kCloseRequested), nullptr);
  return TRUE;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->destroyed_ = true;
  w->app_.exit(w->app_.exit_code_.load());
}

void Window::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_STARTED) {
    w->web_process_dead_ = false;
    w->generation_.fetch_add(1);
    w->app_.page_started(*w, uri ? uri : "");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (w->app_.on_page_load_) w->app_.on_page_load_(w->app_, *w, PageLoad{PageLoad::Event::Finished, uri ? uri : ""});
  }
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // Frames may show blob: documents (printing); nothing may lead away from our origin.
    std::string_view u = uri ? uri : "";
    if (!same_origin(uri) && !u.starts_with("blob:quillfen://localhost/") && u != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* Window::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean Window::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void Window::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->web_process_dead_ = true;
  // Nothing meant for the dead page may reach the one that replaces it: its listeners, replies
  // and channels end here rather than at the next load.
  w->generation_.fetch_add(1);
  w->app_.page_ended();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->destroyed_ || w->url_.empty()) return;
  // The window would otherwise show the dead page's last picture and drop every key. A page
  // that keeps dying as it loads is not loaded forever: after the third crash within a minute
  // of each other the window stays as it is (and can still be closed).
  std::int64_t now = g_get_monotonic_time();
  w->quick_crashes_ = w->last_crash_ != 0 && now - w->last_crash_ < 60 * G_USEC_PER_SEC ? w->quick_crashes_ + 1 : 1;
  w->last_crash_ = now;
  if (w->quick_crashes_ > 3) {
    std::fprintf(stderr, "quillfen: the web process keeps ending; the page is not loaded again\n");
    return;
  }
  // The page reads the mark, reopens the project it had open and says what happened.
  std::string url = w->url_.substr(0, w->url_.find('#')) + "#" + std::string(kRestartedMark);
  webkit_web_view_load_uri(w->view_, url.c_str());
}

gboolean Window::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<Window*>(self);
  // Only pages of our own origin may call the host.
  std::string text;
  std::vector<std::string> side;
  if (!same_origin(webkit_web_view_get_uri(w->view_)) || !read_message(value, text, side)) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  // The answer goes back as the reply's error text, never as a reply value: the engine reads a
  // value in its own conversion context of that moment, which it replaces after some idle
  // seconds, and a value made in the context the message came in, given after a long call (a
  // held poll), corrupted the engine's heap. A text needs no context; the page script tells the
  // host's envelope from a refusal. A reply is for the page that asked: one that was reloaded or
  // died meanwhile gets none.
  auto settle = [w, generation = w->generation(), reply](const std::string& envelope) {
    if (w->generation() == generation) webkit_script_message_reply_return_error_message(reply, envelope.c_str());
    webkit_script_message_reply_unref(reply);
  };
  w->app_.handle_message(*w, text, std::move(side), std::move(settle));
  return TRUE;
}

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillfen");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Window::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Window*>(self)->view_;
}

}  // namespace desktop
