#pragma once
// A small JSON-RPC 2.0 server for MCP's stdio transport: one message per line on a pair of file
// descriptors, requests served concurrently on the caller's event loop, whole lines out.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>

#include "mcp/handler.h"

namespace mcp {

inline constexpr std::size_t kMaxLine = 1 << 20;
// How deep a message may nest: a tool's arguments one level below the call's own bound of 128
// (message, then params, then arguments).
inline constexpr std::size_t kMaxLineDepth = 129;

// Answers one request other than initialize; may run alongside others and be cancelled.
using Dispatch = std::function<asio::awaitable<RpcResult>(std::string method, nlohmann::json params)>;

// Serves until the input ends: 0 when it ends after a completed initialize, 1 when before it,
// when a request precedes initialize, or when the output fails. Requests still running at the
// end are left for the caller to abandon.
asio::awaitable<int> serve_stdio(int in_fd, int out_fd, Dispatch dispatch);

}  // namespace mcp
