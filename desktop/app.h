#pragma once
// A small desktop web-view application framework over GTK 3 + WebKitGTK: one window with one
// web view, shared state by type, commands from the page with JSON arguments, events and
// channels to the page, set-up and page-load hooks, and plugins.
#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "desktop/context.h"
#include "desktop/held.h"
#include "desktop/runtime.h"

namespace desktop {

using Json = nlohmann::json;
// The event the window sends to the page when the user asks to close it.
inline constexpr std::string_view kCloseRequested = "quillfen://close-requested";
// The URL fragment of a page loaded again because its web process died.
inline constexpr std::string_view kRestartedMark = "restarted=crash";
class App;
class Window;

// Settles one page call exactly once, from any thread. Copies share the call; the last copy to
// go settles an unsettled call as "unexpected" so the page never waits forever.
class Resolver {
 public:
  // Receives the answer's JSON text; always called on the main thread.
  using Settle = std::function<void(const std::string& envelope)>;
  Resolver() = default;
  explicit Resolver(Settle settle);

  void resolve(Json value) const { settle(true, std::move(value)); }
  void reject(Json value) const { settle(false, std::move(value)); }
  bool settled() const;
  // The text the page receives: {"ok":true,"value":...} or {"ok":false,"error":...}.
  static std::string envelope(bool ok, const Json& value);

 private:
  struct State;
  void settle(bool ok, Json value) const;
  std::shared_ptr<State> state_;
};

// A per-call ordered stream of messages from the host to the page.
class Channel {
 public:
  Channel() = default;
  bool valid() const { return static_cast<bool>(target_); }
  // Sends one message; false when the page that made the channel is gone.
  bool send(const Json& message) const;
  std::uint32_t id() const { return id_; }

 private:
  friend class App;
  struct Target;
  std::uint32_t id_ = 0;
  std::shared_ptr<Target> target_;
};

struct Invoke {
  std::string cmd;
  Json args = Json::object();
  bool bytes = false;  // the call carried raw bytes instead of a JSON object
  std::string window;  // the calling window's label
  App* app = nullptr;
  Resolver resolver;

  // The argument under `key`, with the framework's decoding texts on failure. An optional key
  // that is missing reads as null.
  std::expected<Json, std::string> arg(std::string_view key, bool optional = false) const;
  // A channel passed under `key`.
  std::expected<Channel, std::string> channel(std::string_view key) const;
  // "invalid args `{key}` for command `{cmd}`: {error}"
  std::string invalid_args(std::string_view key, std::string_view error) const;

  // Filled by the framework: makes a Channel for a callback id of the calling page.
  std::function<Channel(std::uint32_t)> make_channel;
};

struct PageLoad {
  enum class Event { Started, Finished } event;
  std::string url;
};

struct Plugin {
  std::string name;
  // Runs during build, before the window exists; an error stops the build.
  std::function<std::expected<void, std::string>(App&)> init;
  // Framework commands this plugin answers ("plugin:<name>|<command>").
  std::map<std::string, std::function<void(Invoke&)>> commands;
};

struct Options {
  bool automation = false;  // allow WebKit automation (testing builds only)
  // Marks pages as running in a testing program (window.__QUILLFEN_TESTING__), so the client
  // exposes its test hooks; never set by a release build.
  bool testing = false;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(typeid(T));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // Registers shared state; a second registration of a type keeps the first and returns false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return states_.emplace(typeid(T), std::move(value)).second;
  }

  // Sends an event to every listener of every page, in the order of the calls. Thread-safe.
  void emit(std::string event, Json payload);
  Window* window(std::string_view label);
  const Context& context() const { return context_; }
  Context& context() { return context_; }
  Runtime& runtime() { return runtime_; }
  const Options& options() const { return options_; }

  // Runs the event loop until the window is destroyed or exit() is called; returns the code.
  int run();
  void exit(int code);

  // The page's listeners of an event (main thread).
  bool has_listener(std::string_view event) const;

  // Keeps bytes for the page now loaded to fetch once under `ticket` (see held.h); false when
  // they cannot be held. Thread-safe.
  bool hold(std::string ticket, std::string bytes);
  // The bytes held under `ticket` for the page now loaded, handed over once (main thread).
  std::optional<std::string> take_held(std::string_view ticket);

  // Keeps the body of an upload that the page now loaded posted under `ticket` (see pieces.h)
  // until its `api` call takes it; false when it cannot be held (main thread).
  bool hold_posted(std::string ticket, std::string bytes);
  // The body posted under `ticket` by the page now loaded, handed over once. Thread-safe.
  std::optional<std::string> take_posted(std::string_view ticket);

  // Writes a piece of a streamed export that the page posted (see pieces.h): nothing when written,
  // else the error code the page is answered with. Called on the blocking pool.
  using PieceSink =
      std::function<std::optional<std::string>(std::string_view token, std::uint64_t at, std::string_view bytes)>;
  // Set at set-up, before the page can post.
  void receive_pieces(PieceSink sink) { piece_sink_ = std::move(sink); }
  const PieceSink& piece_sink() const { return piece_sink_; }

 private:
  friend class Builder;
  friend class Window;
  App(Context context, Options options);

  struct Listener {
    std::string event;
    std::uint32_t id;
    std::uint32_t callback;
    std::string token;
  };
  // `side` holds the message's long strings, which its text names (see place_side_strings).
  void handle_message(Window& window, const std::string& text, std::vector<std::string> side, Resolver::Settle reply);
  void framework_command(Invoke& invoke);
  void page_started(Window& window, const std::string& url);
  // The page's web process died: its listeners are gone with it.
  void page_ended();
  Channel channel_for(Window& window, const std::string& token, std::uint32_t callback);

  Context context_;
  Options options_;
  Runtime runtime_;
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<Plugin> plugins_;
  std::function<std::expected<void, std::string>(App&)> setup_;
  std::function<void(App&, Window&, const PageLoad&)> on_page_load_;
  std::function<bool(Invoke&)> invoke_handler_;
  std::unique_ptr<Window> main_;
  std::vector<Listener> listeners_;
  std::uint32_t next_listener_ = 1;
  std::atomic<int> exit_code_{0};
  bool running_ = false;
  HeldBytes held_;
  // The other way: upload bodies the page posted, waiting for their calls.
  HeldBytes posted_;
  PieceSink piece_sink_;
};

class Builder {
 public:
  Builder() = default;
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_.emplace_back(typeid(T), std::move(value));
    return *this;
  }
  Builder& plugin(Plugin plugin);
  Builder& setup(std::function<std::expected<void, std::string>(App&)> hook);
  Builder& on_page_load(std::function<void(App&, Window&, const PageLoad&)> hook);
  Builder& invoke_handler(std::function<bool(Invoke&)> handler);
  Builder& options(Options options);
  // Starts GTK, runs each plugin's init in order and prepares the application.
  std::expected<std::unique_ptr<App>, std::string> build(Context context);

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
  std::vector<Plugin> plugins_;
  std::function<std::expected<void, std::string>(App&)> setup_;
  std::function<void(App&, Window&, const PageLoad&)> on_page_load_;
  std::function<bool(Invoke&)> invoke_handler_;
  Options options_;
};

// The application's local data folder, ${XDG_DATA_HOME:-~/.local/share}/<identifier>.
std::string data_dir(std::string_view identifier);
// Creates the data folder (mode 0700) and its parents; the error text on failure.
std::expected<std::string, std::string> ensure_data_dir(std::string_view identifier);

}  // namespace desktop
