#pragma once
// The agent bridge mode of the program (`--mcp`): the agent's stdio MCP server, relaying tool calls
// to the running application over the link named by QUILLFEN_MCP.
#include <asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <string>

#include "native/mcp/call.h"
#include "native/mcp/format.h"

namespace mcp::protocol {

using mcp::decode_base64url;
using mcp::Endpoint;
using mcp::read_endpoint;

inline constexpr int kForwardPermits = 6;

struct BridgeServer {
  Endpoint endpoint;
  int permits = kForwardPermits;  // the bridge's one thread only; taken without waiting
  CallLimits limits;
};

// One forward to the application; never fails: its answer, or {"error": "busy"} when six are in
// flight, "cancelled" when the request was cancelled first, "unavailable" for any failure.
asio::awaitable<json> forward_call(std::shared_ptr<BridgeServer> server, std::string method, json params);

// Serves MCP on standard input and output over the endpoint; success or a reason (never shown).
asio::awaitable<std::expected<void, std::string>> bridge_main();

// Runs the bridge to its end; the process exit code (0 or 1). Touches nothing of the
// application: no window, display, data folder or instance lock.
int run_bridge();

}  // namespace mcp::protocol
