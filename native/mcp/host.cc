#include "native/mcp/host.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <deque>

#include "folder/storage/utf8.h"
#include "folder/storage/uuid.h"
#include "native/mcp/tls.h"

namespace mcp {

using namespace asio::experimental::awaitable_operators;
using asio::use_awaitable;
using asio::ip::tcp;
constexpr auto as_tuple = asio::experimental::as_tuple(use_awaitable);

std::int64_t boot_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::expected<std::string, std::string> program_path() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::unexpected("mcp_unavailable");
  path.resize(static_cast<std::size_t>(n));
  // The kernel marks a program file replaced while running; the agent could not start it.
  if (path.ends_with(" (deleted)") || !storage::valid_utf8(path)) return std::unexpected("mcp_unavailable");
  return path;
}

// The reply slot of one waiting call: holds at most the one answer.
using Slot = asio::experimental::concurrent_channel<void(asio::error_code, json)>;

struct AgentLink {
  AgentLink(asio::io_context& io, Host& host) : host(host), stop_timer(io, asio::steady_timer::time_point::max()), acceptor(io) {}

  Host& host;
  std::string id;
  Endpoint endpoint;
  std::int64_t deadline = 0;
  Events events;
  std::shared_ptr<asio::ssl::context> tls;

  // The stop signal: raised once, never lowered. The timer never expires; cancelling it wakes
  // every task waiting on the link (on the host's thread only).
  std::atomic<bool> stopped{false};
  asio::steady_timer stop_timer;
  tcp::acceptor acceptor;
  // Host's thread only: the calls that hold one of the permits, and the connections that have
  // not yet shown a call with the key, oldest first (each wakes when its timer is cancelled).
  int connections = 0;
  std::deque<std::shared_ptr<asio::steady_timer>> unproven;

  std::mutex waiting_mutex;
  std::map<std::string, std::shared_ptr<Slot>> waiting;

  const Limits& limits() const { return host.options_.limits; }
  std::int64_t now() const { return host.options_.clock(); }
  bool live() const { return !stopped.load() && now() < deadline; }
  // Leaves the host's map, only if the entry is still this link.
  void leave() { host.remove(id, this); }
  void stop(const std::shared_ptr<AgentLink>& self) {
    if (stopped.exchange(true)) return;
    asio::post(stop_timer.get_executor(), [self] { self->stop_timer.cancel(); });
  }
};

namespace {

constexpr int kMaxLinks = 8;
constexpr int kMaxConnections = 8;
// Connections still in their handshake. A new one past this many pushes out the oldest, so a
// process that keeps opening idle connections cannot keep the bridge's out: the bridge shows its
// call within milliseconds of connecting.
constexpr std::size_t kMaxUnproven = 32;

// Completes when the link's stop signal is raised (at once when it already is).
asio::awaitable<void> stopped(std::shared_ptr<AgentLink> link) {
  while (!link->stopped.load()) {
    asio::error_code ec;
    co_await link->stop_timer.async_wait(asio::redirect_error(use_awaitable, ec));
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
  }
}

// Armed once a call is registered: on every end of the handler, withdraws the call and, when no
// reply was taken, closes its slot and tells the page.
class WaitingCall {
 public:
  WaitingCall(std::shared_ptr<AgentLink> link, std::string id) : link_(std::move(link)), id_(std::move(id)) {}
  WaitingCall(const WaitingCall&) = delete;
  WaitingCall& operator=(const WaitingCall&) = delete;
  ~WaitingCall() {
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(link_->waiting_mutex);
      auto it = link_->waiting.find(id_);
      if (it == link_->waiting.end()) return;
      slot = std::move(it->second);
      link_->waiting.erase(it);
    }
    slot->close();
    // Sent after the lock is released: the page's answer to it takes the same lock.
    link_->events(json{{"cancel", id_}});
  }

 private:
  std::shared_ptr<AgentLink> link_;
  std::string id_;
};

bool same_key(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Never throws: an operand of `||` that fails would leave the race to the timer.
asio::awaitable<std::expected<Call, std::string>> receive_call(TlsStream& stream) {
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple);
  if (error) co_return std::unexpected("handshake: " + error.message());
  auto body = co_await read_frame(stream);
  if (!body) co_return std::unexpected(body.error());
  co_return decode_call(*body);
}

// Completes when the bridge closes its side (or sends anything more, which no bridge does).
asio::awaitable<void> closed_by_peer(TlsStream& stream) {
  char byte;
  co_await stream.async_read_some(asio::buffer(&byte, 1), as_tuple);
}

// Completes when the link pushes the connection out to make room for a newer one.
asio::awaitable<void> pushed_out(std::shared_ptr<asio::steady_timer> timer) {
  co_await timer->async_wait(as_tuple);
}

// Gives back one of the link's permits on every way out.
struct Permit {
  AgentLink* link;
  ~Permit() { --link->connections; }
};

asio::awaitable<void> handle_call(std::shared_ptr<AgentLink> link, tcp::socket socket,
                                  std::shared_ptr<asio::steady_timer> unproven) {
  const Limits& limits = link->limits();
  try {
    // 1. Handshake and request, within the handshake limit and while not pushed out.
    socket.set_option(tcp::no_delay(true));
    TlsStream stream(std::move(socket), *link->tls);
    auto received = co_await (receive_call(stream) || sleep_for(limits.handshake) || pushed_out(unproven));
    std::erase(link->unproven, unproven);
    if (received.index() != 0) co_return;
    auto& call = std::get<0>(received);
    // 2.-4. A stranger, a malformed call or an ended link is closed unanswered.
    if (!call || !same_key(call->key, link->endpoint.key) || !call_shape_ok(*call) || !link->live()) co_return;
    // Only a call with the key takes a permit: strangers cannot use up the link's eight.
    if (link->connections >= kMaxConnections) co_return;
    ++link->connections;
    Permit permit{link.get()};

    // 5. Register the call.
    std::string id = storage::new_uuid();
    auto slot = std::make_shared<Slot>(co_await asio::this_coro::executor, 1);
    {
      std::lock_guard lock(link->waiting_mutex);
      link->waiting.emplace(id, slot);
    }
    WaitingCall guard(link, id);

    // 6.-7. Hand it to the page and wait for its reply.
    if (!link->events(json{{"id", id}, {"method", call->method}, {"params", std::move(call->params)}})) co_return;
    auto reply = co_await (slot->async_receive(as_tuple) || sleep_for(limits.reply) || closed_by_peer(stream));
    slot->close();  // a reply that comes later finds no listener
    if (reply.index() != 0) co_return;
    auto& [error, value] = std::get<0>(reply);
    if (error) co_return;

    // 8. Answer while the link lives.
    if (!link->live()) co_return;
    auto frame = encode_frame(value.dump());
    if (!frame) co_return;
    auto written = co_await (asio::async_write(stream, asio::buffer(*frame), as_tuple) || sleep_for(limits.send));
    if (written.index() != 0 || std::get<0>(std::get<0>(written))) co_return;
    asio::error_code ignored;
    stream.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
  } catch (const std::exception&) {
    // the connection closes unanswered
  }
}

asio::awaitable<void> connection(std::shared_ptr<AgentLink> link, tcp::socket socket,
                                 std::shared_ptr<asio::steady_timer> unproven) {
  co_await (stopped(link) || handle_call(link, std::move(socket), unproven));
  // A handler abandoned at the link's stop never reached its own removal.
  std::erase(link->unproven, unproven);
}

bool loopback(const tcp::endpoint& peer) {
  auto address = peer.address();
  if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
  return address.is_v6() && address.to_v6().is_loopback();
}

asio::awaitable<void> link_task(std::shared_ptr<AgentLink> link) {
  for (;;) {
    if (link->stopped.load()) break;
    std::int64_t remaining = link->deadline - link->now();
    if (remaining <= 0) break;
    auto tick = std::min<std::int64_t>(remaining, link->limits().tick.count());
    auto woke = co_await (stopped(link) || sleep_for(milliseconds(tick)) || link->acceptor.async_accept(as_tuple));
    if (woke.index() == 0) break;
    if (woke.index() == 1) continue;
    auto& [error, socket] = std::get<2>(woke);
    if (error) break;
    asio::error_code ec;
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    auto peer = socket.remote_endpoint(ec);
    if (ec || !loopback(peer)) {
      socket.close(ec);
      continue;
    }
    if (link->unproven.size() >= kMaxUnproven) {
      link->unproven.front()->cancel();
      link->unproven.pop_front();
    }
    auto unproven = std::make_shared<asio::steady_timer>(link->acceptor.get_executor(),
                                                         asio::steady_timer::time_point::max());
    link->unproven.push_back(unproven);
    asio::co_spawn(link->acceptor.get_executor(), connection(link, std::move(socket), std::move(unproven)),
                   asio::detached);
  }
  link->stop(link);
  link->acceptor.close();
  link->events(json{{"closed", true}});
  link->leave();
}

}  // namespace

Host::Host() : Host(HostOptions{}) {}
Host::Host(HostOptions options) : options_(std::move(options)) {}

Host::~Host() {
  close_all();
  if (thread_.joinable()) {
    io_.stop();
    thread_.join();
  }
}

asio::io_context& Host::io() {
  std::call_once(started_, [this] {
    thread_ = std::thread([this] {
      auto work = asio::make_work_guard(io_);
      io_.run();
    });
  });
  return io_;
}

std::shared_ptr<AgentLink> Host::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(id);
  return it == links_.end() ? nullptr : it->second;
}

void Host::remove(const std::string& id, const AgentLink* link) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(id);
  if (it != links_.end() && it->second.get() == link) links_.erase(it);
}

std::size_t Host::link_count() {
  std::lock_guard lock(mutex_);
  return links_.size();
}

std::expected<json, std::string> Host::open(std::string_view id_text, std::uint16_t minutes, Events events) {
  const std::unexpected unavailable(std::string("mcp_unavailable"));
  if (minutes != 15 && minutes != 60 && minutes != 240 && minutes != 480) return unavailable;
  auto program = options_.program();
  if (!program) return unavailable;
  auto tls = make_server_tls(std::chrono::minutes(minutes));
  if (!tls) return unavailable;
  unsigned char key[32];
  if (RAND_bytes(key, sizeof key) != 1) return unavailable;

  auto link = std::make_shared<AgentLink>(io(), *this);
  link->id = lower(id_text);
  asio::error_code ec;
  // Close-on-exec from the start: a listener inherited by a process the application starts
  // would keep the link's port open after the link ends.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return unavailable;
  link->acceptor.assign(tcp::v4(), listener, ec);
  if (ec) {
    ::close(listener);
    return unavailable;
  }
  link->acceptor.bind({asio::ip::address_v4::loopback(), 0}, ec);
  if (!ec) link->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return unavailable;
  link->endpoint.port = link->acceptor.local_endpoint(ec).port();
  if (ec) return unavailable;
  link->endpoint.cert = encode_base64url(tls->cert_der);
  link->endpoint.key = encode_base64url(std::string_view(reinterpret_cast<char*>(key), sizeof key));
  OPENSSL_cleanse(key, sizeof key);
  link->deadline = options_.clock() + std::int64_t{minutes} * 60 * 1000;
  link->events = std::move(events);
  link->tls = std::move(tls->context);
  {
    std::lock_guard lock(mutex_);
    // An open link is never replaced: a second open of its id fails and leaves it running.
    if (links_.size() >= kMaxLinks || links_.contains(link->id)) return unavailable;
    links_.emplace(link->id, link);
  }
  asio::co_spawn(io_, link_task(link), asio::detached);
  json config = json::object();
  config["args"] = json::array({"--mcp"});
  config["command"] = *program;
  config["env"] = json{{"QUILLFEN_MCP", encode_endpoint(link->endpoint)}};
  return config;
}

void Host::control(std::string_view id_text, const Control& command, std::function<void(bool)> done) {
  std::string id = lower(id_text);
  if (command.kind == Control::Kind::Stop) {
    std::shared_ptr<AgentLink> link;
    {
      std::lock_guard lock(mutex_);
      if (auto it = links_.find(id); it != links_.end()) {
        link = std::move(it->second);
        links_.erase(it);
      }
    }
    if (link) link->stop(link);
    return done(true);
  }
  auto link = find(id);
  if (!link || !link->live()) return done(false);
  switch (command.kind) {
    case Control::Kind::Pending: {
      std::lock_guard lock(link->waiting_mutex);
      return done(link->waiting.contains(command.request));
    }
    case Control::Kind::Reply: {
      std::shared_ptr<Slot> slot;
      {
        std::lock_guard lock(link->waiting_mutex);
        auto it = link->waiting.find(command.request);
        if (it == link->waiting.end()) return done(false);
        slot = std::move(it->second);
        link->waiting.erase(it);
      }
      // False when the handler stopped listening meanwhile; the value is dropped.
      return done(slot->try_send(asio::error_code{}, command.response));
    }
    case Control::Kind::Probe: {
      auto probe = [](std::shared_ptr<AgentLink> link, std::function<void(bool)> done) -> asio::awaitable<void> {
        auto answer = co_await (call_endpoint(link->endpoint, "_probe", json::object(), link->limits().call) ||
                                sleep_for(link->limits().probe));
        bool ready = false;
        if (answer.index() == 0) {
          auto& value = std::get<0>(answer);
          ready = value && value->is_object() && value->contains("ready") && (*value)["ready"] == true;
        }
        done(ready && link->live());
      };
      asio::co_spawn(io_, probe(link, std::move(done)), [](std::exception_ptr) {});
      return;
    }
    case Control::Kind::Stop: break;
  }
}

void Host::close_all() {
  std::map<std::string, std::shared_ptr<AgentLink>> links;
  {
    std::lock_guard lock(mutex_);
    links.swap(links_);
  }
  // Stopped outside the map's lock: a link's own task takes that lock when it ends.
  for (auto& [id, link] : links) link->stop(link);
}

void close_all(Host& host) { host.close_all(); }

}  // namespace mcp
