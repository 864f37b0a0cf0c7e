#pragma once
// Test helpers for the agent link: a fake page that records link events and answers calls from
// a script, a blocking client, and a raw TLS client for frames a bridge would never send.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <asio/co_spawn.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "native/mcp/call.h"
#include "native/mcp/host.h"
#include "native/mcp/tls.h"

namespace mcp::testing {

using namespace std::chrono_literals;

// A boot clock that a test can move forward.
struct TestClock {
  std::atomic<std::int64_t> offset{0};
  std::function<std::int64_t()> fn() {
    return [this] { return boot_clock_ms() + offset.load(); };
  }
};

inline HostOptions short_limits(TestClock& clock) {
  HostOptions options;
  options.limits.handshake = 1500ms;
  options.limits.reply = 400ms;
  options.limits.send = 1500ms;
  options.limits.probe = 3000ms;
  options.limits.tick = 20ms;
  options.limits.call = {.send = 2000ms, .answer = 5000ms};
  options.clock = clock.fn();
  return options;
}

inline bool control(Host& host, const std::string& id, const Control& command) {
  std::promise<bool> answer;
  auto future = answer.get_future();
  host.control(id, command, [&answer](bool value) { answer.set_value(value); });
  return future.get();
}
inline Control kind(Control::Kind k) { return Control{.kind = k, .request = {}, .response = {}}; }
inline Control reply(std::string request, json response) {
  return Control{.kind = Control::Kind::Reply, .request = std::move(request), .response = std::move(response)};
}
inline Control pending(std::string request) {
  return Control{.kind = Control::Kind::Pending, .request = std::move(request), .response = {}};
}

// The page behind one link: records every event; answers a call with the script's value (none:
// silence), after the script's delay, from its own thread as the page's `mcp_control` would.
// Its record outlives it, since the host may still send events (closed) to a page that is gone.
class FakePage {
 public:
  struct Answer {
    json value;
    std::chrono::milliseconds delay{0};
  };
  using Script = std::function<std::optional<Answer>(const std::string& method, const json& params)>;

  explicit FakePage(Host& host, Script script = {}) : state_(std::make_shared<State>()) {
    state_->host = &host;
    state_->script = std::move(script);
  }
  ~FakePage() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(state_->mutex);
      state_->gone = true;
      threads.swap(state_->threads);
    }
    for (auto& t : threads) t.join();
  }

  void bind(std::string link) {
    std::lock_guard lock(state_->mutex);
    state_->link = std::move(link);
  }
  Events events() {
    return [state = state_](const json& event) {
      {
        std::lock_guard lock(state->mutex);
        state->events.push_back(event);
        std::optional<Answer> answer;
        if (!state->gone && state->script && event.contains("method")) {
          answer = state->script(event["method"], event["params"]);
        }
        if (answer) {
          state->threads.emplace_back([state, id = event["id"].get<std::string>(), answer = *answer] {
            std::this_thread::sleep_for(answer.delay);
            control(*state->host, state->link, reply(id, answer.value));
          });
        }
      }
      state->changed.notify_all();
      return state->alive.load();
    };
  }
  // Waits until `test` holds for the events seen so far.
  bool wait(std::function<bool(const std::vector<json>&)> test, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return test(state_->events); });
  }
  std::vector<json> events_seen() {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }
  void set_alive(bool alive) { state_->alive = alive; }

 private:
  struct State {
    Host* host = nullptr;
    Script script;
    std::mutex mutex;
    std::condition_variable changed;
    std::string link;
    std::vector<json> events;
    std::vector<std::thread> threads;
    bool gone = false;
    std::atomic<bool> alive{true};
  };
  std::shared_ptr<State> state_;
};

inline std::size_t count(const std::vector<json>& events, const char* member) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.contains(member);
  return n;
}

inline Endpoint endpoint_of(const json& config) {
  return *read_endpoint(config["env"]["QUILLFEN_MCP"].get<std::string>());
}

// call_endpoint on a loop of its own.
inline std::expected<json, std::string> call(const Endpoint& endpoint, std::string method, json params = json::object(),
                                             CallLimits limits = {.send = 2000ms, .answer = 5000ms}) {
  asio::io_context io;
  std::expected<json, std::string> out = std::unexpected("not run");
  asio::co_spawn(io, call_endpoint(endpoint, std::move(method), std::move(params), limits),
                 [&](std::exception_ptr, std::expected<json, std::string> result) { out = std::move(result); });
  io.run();
  return out;
}

// A blocking TLS client that sends raw bytes and reads whatever comes back until the server
// closes. `tls12` offers TLS 1.2 only.
class RawClient {
 public:
  explicit RawClient(const Endpoint& endpoint, bool tls12 = false) {
    if (tls12) {
      context_ = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
      SSL_CTX_set_max_proto_version(context_->native_handle(), TLS1_2_VERSION);
    } else {
      context_ = *endpoint_tls_config(endpoint.cert);
    }
    stream_ = std::make_unique<TlsStream>(io_, *context_);
    asio::error_code ec;
    stream_->next_layer().connect({asio::ip::address_v4::loopback(), endpoint.port}, ec);
    if (ec) return;
    SSL_set_tlsext_host_name(stream_->native_handle(), kLinkHost);
    stream_->handshake(asio::ssl::stream_base::client, ec);
    handshake_ok = !ec;
  }
  bool send(std::string_view bytes) {
    asio::error_code ec;
    asio::write(*stream_, asio::buffer(bytes), ec);
    return !ec;
  }
  // Everything until the connection ends (the server closes after one answer, or without one).
  std::string receive_all() {
    std::string out;
    char buffer[65536];
    for (;;) {
      asio::error_code ec;
      std::size_t n = stream_->read_some(asio::buffer(buffer), ec);
      out.append(buffer, n);
      if (ec) break;
    }
    return out;
  }
  // Whatever the server has sent so far (at least one byte, unless it closed).
  std::string receive_some() {
    char buffer[4096];
    asio::error_code ec;
    std::size_t n = stream_->read_some(asio::buffer(buffer), ec);
    return std::string(buffer, n);
  }
  void close() {
    asio::error_code ec;
    stream_->next_layer().close(ec);
  }
  bool handshake_ok = false;

 private:
  asio::io_context io_;
  std::shared_ptr<asio::ssl::context> context_;
  std::unique_ptr<TlsStream> stream_;
};

inline std::string framed(std::string_view body) {
  std::string out(4, '\0');
  auto n = static_cast<std::uint32_t>(body.size());
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
  return out + std::string(body);
}

// The answer frame's body, or "" when the server closed without one.
inline std::string body_of(const std::string& received) { return received.size() >= 4 ? received.substr(4) : ""; }

}  // namespace mcp::testing
