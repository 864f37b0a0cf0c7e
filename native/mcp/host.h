#pragma once
// The agent host: the open agent links of this process. Each link is a TLS listener on
// 127.0.0.1 whose calls are handed to the page as link events and answered through
// `control`. All I/O runs on the host's own event loop, one thread, started with the first link.
#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "native/mcp/call.h"
#include "native/mcp/format.h"

namespace mcp {

using std::chrono::milliseconds;

struct Limits {
  // TLS handshake and the first frame of a connection. Short: a connection holds no permit
  // until its call is read and its key checked, and an idle one must not linger.
  milliseconds handshake{500};
  milliseconds reply{120000};  // the page's reply after the call event
  milliseconds send{4000};     // writing the answer
  milliseconds probe{12000};   // a probe's whole round trip
  milliseconds tick{1000};     // how often a link looks at the clock
  CallLimits call;             // the probe's own call
};

// Milliseconds of CLOCK_BOOTTIME, which keeps counting while the machine sleeps: a link's
// deadline holds across a suspend.
std::int64_t boot_clock_ms();
// The running program's file; "mcp_unavailable" when it was replaced while running.
std::expected<std::string, std::string> program_path();

struct HostOptions {
  Limits limits;
  std::function<std::int64_t()> clock = boot_clock_ms;
  std::function<std::expected<std::string, std::string>()> program = program_path;
};

// Sends one link event to the page; false when the page is gone.
using Events = std::function<bool(const json& event)>;

struct AgentLink;

class Host {
 public:
  Host();
  explicit Host(HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens a link; the launch description, or "mcp_unavailable".
  std::expected<json, std::string> open(std::string_view id, std::uint16_t minutes, Events events);
  // Answers a control message through `done`, at once or (probe) later from the host's thread.
  void control(std::string_view id, const Control& command, std::function<void(bool)> done);
  // Takes every link out and stops it (page load).
  void close_all();
  std::size_t link_count();

 private:
  friend struct AgentLink;
  asio::io_context& io();
  std::shared_ptr<AgentLink> find(const std::string& id);
  void remove(const std::string& id, const AgentLink* link);

  HostOptions options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<AgentLink>> links_;
  asio::io_context io_{1};
  std::once_flag started_;
  std::thread thread_;
};

void close_all(Host& host);

}  // namespace mcp
