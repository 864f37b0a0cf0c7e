#pragma once
// The one window of the application and its web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "desktop/app.h"

namespace desktop {

class Window {
 public:
  Window(App& app, const WindowConfig& config, const std::string& data_dir);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  // Loads the page; after a crash of the web process this same page is loaded again.
  void load(const std::string& url);
  void show();
  // Restores the window from minimised and gives it the input focus.
  void unminimize();
  void set_focus();
  // Asks to close as the user would: the page may intercept the request.
  void close();
  void destroy();
  bool destroyed() const { return destroyed_; }

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  // The current page's generation: it changes whenever a page starts loading or its web process
  // dies.
  std::uint64_t generation() const { return generation_.load(); }
  // Calls the page's callback `callback` of the page `token` with one JSON message (main thread).
  void deliver(const std::string& token, std::uint32_t callback, std::int64_t seq, const std::string& json);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  App& app_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  std::string url_;
  bool web_process_dead_ = false;
  // When the web process last died (monotonic microseconds), and how many times in a row it
  // died soon after the one before.
  std::int64_t last_crash_ = 0;
  int quick_crashes_ = 0;
  bool destroyed_ = false;
};

}  // namespace desktop
