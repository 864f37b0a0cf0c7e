/*
 * Runs a GTK application whose web page calls native commands and gets replies and events back.
 * Builder::build makes the App and starts its plugins; App::run then opens the window, loads the
 * page and stays in the GTK loop until exit(). A message from the page enters at handle_message,
 * becomes an Invoke and goes to framework_command if its name starts with "plugin:", otherwise to
 * the application's handler. The answer leaves through a Resolver, which settles once. Events and
 * channel messages go the other way, through on_main to Window::deliver, and a channel is tied to
 * the page generation it was made for.
 */
#include "desktop/app.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "desktop/json_text.h"
#include "desktop/window.h"

namespace desktop {

// ---- Resolver ----

struct Resolver::State {
  // Whoever flips this first gives the answer; later attempts do nothing.
  std::atomic<bool> settled{false};
  Settle settle;
  ~State() {
    // Reached when the last holder lets go. If nobody answered, the page still gets an error
    // instead of waiting forever.
    if (!settled.exchange(true) && settle) {
      on_main([fn = std::move(settle)] { fn(envelope(false, Json("unexpected"))); });
    }
  }
};

Resolver::Resolver(Settle settle) : state_(std::make_shared<State>()) { state_->settle = std::move(settle); }

// A Resolver with no state counts as settled, since there is nobody left to answer.
bool Resolver::settled() const { return !state_ || state_->settled.load(); }

std::string Resolver::envelope(bool ok, const Json& value) {
  const std::string_view head = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  // Sized once: grown as it is written, a file's reply would reach twice its length.
  std::string out;
  // The extra 1 is the closing brace. A value of 5 gives {"ok":true,"value":5}.
  out.reserve(head.size() + json_size(value) + 1);
  out += head;
  write_json(value, out);
  out += '}';
  return out;
}

void Resolver::settle(bool ok, Json value) const {
  // The exchange makes this safe to race: of two threads settling at once, one goes on and the
  // other's value is dropped without a word.
  if (!state_ || state_->settled.exchange(true)) return;
  // The text is written here, on the settling thread, so a large answer does not hold up the
  // main thread.
  on_main([fn = std::move(state_->settle), text = envelope(ok, value)] { fn(text); });
}

// ---- Channel ----

struct Channel::Target {
  // Not owned: the window has to outlive the messages queued for it.
  Window* window;
  std::string token;
  std::uint32_t callback;
  // The window's generation when the channel was made. Once the window's own differs, this
  // target's messages are dropped.
  std::uint64_t generation;
  // Atomic because several threads may send on one channel.
  std::atomic<std::int64_t> seq{0};
};

// True means the message was queued, not that it arrived: the page may still change before the
// main thread gets to it.
bool Channel::send(const Json& message) const {
  if (!target_) return false;
  auto target = target_;
  if (target->window->generation() != target->generation) return false;
  // Numbered before the text is written, so the order follows the send calls and not how long each
  // message takes to write. The first message is 0.
  std::int64_t seq = target->seq.fetch_add(1);
  std::string json = json_text(message);
  on_main([target, seq, json = std::move(json)] {
    // Checked again on the main thread, because another page may have come in since the message
    // was queued.
    if (target->window->generation() != target->generation) return;
    target->window->deliver(target->token, target->callback, seq, json);
  });
  return true;
}

// ---- Invoke ----

std::string Invoke::invalid_args(std::string_view key, std::string_view error) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += cmd;
  out += "`: ";
  out += error;
  return out;
}

std::expected<Json, std::string> Invoke::arg(std::string_view key, bool optional) const {
  // A bytes payload has no keys to look up, so even an optional argument is refused here.
  if (bytes) {
    return std::unexpected(invalid_args(key, "command " + cmd + " expected a value for key " +
                                                 std::string(key) + " but the IPC call used a bytes payload"));
  }
  if (args.is_object()) {
    auto it = args.find(key);
    // A key that is present with a null value comes back as null, just like a missing optional
    // one.
    if (it != args.end()) return *it;
  }
  if (optional) return Json(nullptr);
  return std::unexpected(invalid_args(key, "command " + cmd + " missing required key " + std::string(key)));
}

std::expected<Channel, std::string> Invoke::channel(std::string_view key) const {
  auto value = arg(key);
  if (!value) return std::unexpected(value.error());
  constexpr std::string_view prefix = "__CHANNEL__:";
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    // One to ten characters may follow the prefix. Ten digits are enough for 4294967295 and can't
    // overflow the 64-bit id, so the 32-bit limit can be checked after the loop: 4294967296 is
    // parsed and then refused, and so is 0.
    if (text.starts_with(prefix) && text.size() > prefix.size() && text.size() <= prefix.size() + 10) {
      std::uint64_t id = 0;
      bool digits = true;
      for (char c : std::string_view(text).substr(prefix.size())) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits && id > 0 && id <= 0xffffffffu && make_channel) return make_channel(static_cast<std::uint32_t>(id));
    }
  }
  return std::unexpected(invalid_args(key, "invalid channel value `" + value->dump() + "`, expected a string in the `" +
                                               std::string(prefix) + "ID` format"));
}

// ---- App ----

App::App(Context context, Options options) : context_(std::move(context)), options_(options) {}

// Defined here, where desktop/window.h is included, because deleting the window needs its full
// type.
App::~App() = default;

Window* App::window(std::string_view label) {
  // There is one window, and a destroyed one counts as absent although its object still exists.
  if (main_ && main_->label() == label && !main_->destroyed()) return main_.get();
  return nullptr;
}

bool App::has_listener(std::string_view event) const {
  for (const auto& l : listeners_) {
    if (l.event == event) return true;
  }
  return false;
}

// Works before there is a window, under generation 0; hold_posted refuses in that case.
bool App::hold(std::string ticket, std::string bytes) {
  return held_.hold(std::move(ticket), std::move(bytes), main_ ? main_->generation() : 0, HeldBytes::Clock::now());
}

std::optional<std::string> App::take_held(std::string_view ticket) {
  if (!main_) return std::nullopt;
  return held_.take(ticket, main_->generation(), HeldBytes::Clock::now());
}

bool App::hold_posted(std::string ticket, std::string bytes) {
  if (!main_) return false;
  return posted_.hold(std::move(ticket), std::move(bytes), main_->generation(), HeldBytes::Clock::now());
}

std::optional<std::string> App::take_posted(std::string_view ticket) {
  if (!main_) return std::nullopt;
  return posted_.take(ticket, main_->generation(), HeldBytes::Clock::now());
}

void App::emit(std::string event, Json payload) {
  // The listeners are read inside the posted function, so the list is the one at delivery, not the
  // one when emit was called.
  on_main([this, event = std::move(event), payload = std::move(payload)] {
    if (!main_) return;
    for (const auto& l : listeners_) {
      if (l.event != event) continue;
      Json message{{"event", event}, {"id", l.id}, {"payload", payload}};
      // Events carry -1 where channel messages have their number, and those count up from 0.
      main_->deliver(l.token, l.callback, -1, json_text(message));
    }
  });
}

Channel App::channel_for(Window& window, const std::string& token, std::uint32_t callback) {
  Channel channel;
  channel.id_ = callback;
  channel.target_ = std::make_shared<Channel::Target>();
  channel.target_->window = &window;
  channel.target_->token = token;
  channel.target_->callback = callback;
  channel.target_->generation = window.generation();
  return channel;
}

void App::page_started(Window& window, const std::string& url) {
  // A new page starts with no listeners; the old page's are gone with it.
  listeners_.clear();
  // Called after the clear, so the hook no longer finds the old page's listeners.
  if (on_page_load_) on_page_load_(*this, window, PageLoad{PageLoad::Event::Started, url});
}

void App::page_ended() { listeners_.clear(); }

void App::handle_message(Window& window, const std::string& text, std::vector<std::string> side,
                         Resolver::Settle reply) {
  // Every command's JSON is read here and only here. The message holds each argument two
  // levels down ({"args": {key: value}}), so an argument may nest kArgumentDepth levels itself.
  auto [message, too_deep] = parse_json(text, kArgumentDepth + 2);
  // A message nested too deeply is let past only if the path to the deep spot names an argument,
  // such as args, then doc. The error further down can then blame doc; any other path is a
  // malformed message.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string() ||
      !message.contains("token") || !message["token"].is_string() ||
      (too_deep && (too_deep->size() < 2 || (*too_deep)[0] != "args"))) {
    // The reply can be moved only once, so each early exit builds its own Resolver and returns.
    Resolver(std::move(reply)).reject(Json("invalid IPC message"));
    return;
  }
  Invoke invoke;
  invoke.cmd = message["cmd"].get<std::string>();
  if (too_deep) {
    Resolver(std::move(reply)).reject(Json(invoke.invalid_args((*too_deep)[1], kTooDeep)));
    return;
  }
  invoke.bytes = message.value("bytes", false);
  if (!side.empty()) {
    auto it = message.find("args");
    // Puts the strings that came beside the JSON into the arguments. It has to run before args is
    // moved into the invoke, and side strings without any args make the message invalid.
    if (it == message.end() || !place_side_strings(*it, side)) {
      Resolver(std::move(reply)).reject(Json("invalid IPC message"));
      return;
    }
  }
  if (auto it = message.find("args"); it != message.end()) invoke.args = std::move(*it);
  invoke.window = window.label();
  invoke.app = this;
  invoke.resolver = Resolver(std::move(reply));
  std::string token = message["token"].get<std::string>();
  // The token is copied because the message dies with this call, while the invoke may be kept for
  // a later answer.
  invoke.make_channel = [this, &window, token](std::uint32_t callback) {
    return channel_for(window, token, callback);
  };
  if (invoke.cmd.starts_with("plugin:")) {
    framework_command(invoke);
    return;
  }
  // False from the handler means it doesn't know the command. The reject has no effect if an
  // answer was already given.
  if (!invoke_handler_ || !invoke_handler_(invoke)) {
    invoke.resolver.reject(Json("Command " + invoke.cmd + " not found"));
  }
}

void App::framework_command(Invoke& invoke) {
  // "plugin:<plugin>|<command>"
  const std::string& name = invoke.cmd;
  auto bar = name.find('|');
  // The 7 is the length of "plugin:". For "plugin:event|listen" the bar is at 12, which gives
  // "event" and "listen"; without a bar both stay empty.
  std::string plugin = bar == std::string::npos ? "" : name.substr(7, bar - 7);
  std::string command = bar == std::string::npos ? "" : name.substr(bar + 1);
  std::function<void(Invoke&)> handler;
  if (plugin == "event" && command == "listen") {
    handler = [this](Invoke& inv) {
      auto event = inv.arg("event");
      if (!event) return inv.resolver.reject(Json(event.error()));
      auto channel = inv.channel("handler");
      if (!channel) return inv.resolver.reject(Json(channel.error()));
      if (!event->is_string()) return inv.resolver.reject(Json(inv.invalid_args("event", "expected a string")));
      std::uint32_t id = next_listener_++;
      // Only the channel's id and token are kept. Events don't pass through Channel::send, so it
      // is the clearing on a page change that ends them.
      listeners_.push_back(Listener{event->get<std::string>(), id, channel->id(), channel->target_->token});
      inv.resolver.resolve(Json(id));
    };
  } else if (plugin == "event" && command == "unlisten") {
    handler = [this](Invoke& inv) {
      auto id = inv.arg("eventId");
      if (!id) return inv.resolver.reject(Json(id.error()));
      if (!id->is_number_unsigned()) return inv.resolver.reject(Json(inv.invalid_args("eventId", "expected a number")));
      auto value = id->get<std::uint32_t>();
      // An id that isn't in the list removes nothing and still resolves.
      std::erase_if(listeners_, [&](const Listener& l) { return l.id == value; });
      inv.resolver.resolve(nullptr);
    };
  } else if (plugin == "window" && (command == "destroy" || command == "close")) {
    handler = [this, command](Invoke& inv) {
      // Answered first, because the page waiting for the reply may be gone once the window is.
      inv.resolver.resolve(nullptr);
      Window* w = window(inv.window);
      if (!w) return;
      if (command == "destroy") {
        w->destroy();
      } else {
        w->close();
      }
    };
  } else {
    bool found = false;
    for (auto& p : plugins_) {
      if (p.name != plugin) continue;
      // The search doesn't stop at a match, so if two plugins share a name and a command, the one
      // added last is used.
      if (auto it = p.commands.find(command); it != p.commands.end()) {
        found = true;
        handler = it->second;
      }
    }
    if (!found) {
      invoke.resolver.reject(Json("Command " + name + " not found"));
      return;
    }
  }
  // Comes after the lookup, so an unknown command is "not found" and a known one without
  // permission is "not allowed". No handler has run by this point.
  if (!context_.allows(invoke.window, name)) {
    invoke.resolver.reject(Json("Command " + name + " not allowed by ACL"));
    return;
  }
  // A command registered with an empty function counts as found above and ends here.
  if (!handler) {
    invoke.resolver.reject(Json("Command " + name + " not found"));
    return;
  }
  handler(invoke);
}

int App::run() {
  mark_main_thread();
  std::string data = data_dir(context_.identifier);
  main_ = std::make_unique<Window>(*this, context_.window, data);
  std::string url = context_.window.url;
  if (url.find("://") == std::string::npos) url = "quillfen://localhost/" + url;
  main_->show();
  main_->load(url);
  if (setup_) {
    // The window exists by now, so the hook can look it up.
    auto result = setup_(*this);
    if (!result) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                   result.error().c_str());
      std::fflush(stderr);
      // _Exit runs no destructors and flushes no streams, hence the fflush before it.
      std::_Exit(101);
    }
  }
  running_ = true;
  gtk_main();
  return exit_code_.load();
}

void App::exit(int code) {
  exit_code_.store(code);
  on_main([this] {
    // Several exit calls quit the loop only once; run() returns the code stored last.
    if (running_) {
      running_ = false;
      gtk_main_quit();
    }
  });
}

// ---- Builder ----

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(std::function<std::expected<void, std::string>(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_page_load(std::function<void(App&, Window&, const PageLoad&)> hook) {
  on_page_load_ = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(std::function<bool(Invoke&)> handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::options(Options options) {
  options_ = options;
  return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(Context context) {
  // Checked before anything is moved out of the builder. The steps below empty it, so one builder
  // makes one App.
  if (!context.assets) return std::unexpected("the context has no assets");
  // The checking form returns false when there is no display, where gtk_init would end the
  // process.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  // Marked here as well as in run(), because plugin init functions run before that.
  mark_main_thread();
  std::unique_ptr<App> app(new App(std::move(context), options_));
  for (auto& [type, value] : states_) app->states_.emplace(type, std::move(value));
  app->setup_ = std::move(setup_);
  app->on_page_load_ = std::move(on_page_load_);
  app->invoke_handler_ = std::move(invoke_handler_);
  // Moved in before the init calls, so a plugin starts with the states, hooks and all the plugins
  // in place. The first failing init ends the build, and the App is destroyed.
  app->plugins_ = std::move(plugins_);
  for (auto& p : app->plugins_) {
    if (!p.init) continue;
    if (auto result = p.init(*app); !result) {
      return std::unexpected("plugin " + p.name + ": " + result.error());
    }
  }
  return app;
}

// ---- data folder ----

std::string data_dir(std::string_view identifier) {
  std::string base;
  // A relative XDG_DATA_HOME is ignored, as the XDG convention asks. With HOME=/home/me and an
  // identifier of notes, the fallback gives /home/me/.local/share/notes.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  return base + "/" + std::string(identifier);
}

std::expected<std::string, std::string> ensure_data_dir(std::string_view identifier) {
  std::string path = data_dir(identifier);
  // Parents as the user's own folders would be; the data folder itself is private.
  for (std::size_t i = 1; i < path.size(); ++i) {
    // Each slash after the first ends one parent, so they are made from the top down: /home,
    // /home/me, /home/me/.local and so on.
    if (path[i] != '/') continue;
    std::string parent = path.substr(0, i);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected("cannot create " + parent + ": " + std::strerror(errno));
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create " + path + ": " + std::strerror(errno));
  }
  struct stat st{};
  // mkdir reports EEXIST for a plain file too, so only this check shows that the path is a folder.
  // stat follows links, so a link to a folder is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(path + " is not a folder");
  }
  return path;
}

}  // namespace desktop
