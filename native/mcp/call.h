#pragma once
// One call over an agent link's TLS connection: frame I/O and the client side `call_endpoint`,
// shared by the host's probe and the bridge.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>

#include <chrono>
#include <expected>
#include <string>

#include "native/mcp/format.h"

namespace mcp {

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

struct CallLimits {
  std::chrono::milliseconds send{4000};     // connect, handshake and write the request
  std::chrono::milliseconds answer{124000};  // then read the answer
};

// Completes after `duration` (throws when cancelled).
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);
// One frame's body; an error for a bad length or a closed connection (never throws).
asio::awaitable<std::expected<std::string, std::string>> read_frame(TlsStream& stream);

// Sends `method` and `params` with the endpoint's key to 127.0.0.1 at its port, verifying the
// server as "localhost" against the endpoint's certificate before anything is written, and
// reads the one answer. Any failure or time limit is an error.
asio::awaitable<std::expected<json, std::string>> call_endpoint(const Endpoint& endpoint, std::string method,
                                                                json params, CallLimits limits = {});

}  // namespace mcp
