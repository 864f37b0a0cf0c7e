#pragma once
// The bridge's answers to MCP requests: the server information for initialize, and ping,
// tools/list and tools/call, each settled through one forward to the application. No project
// data and no access rules live here.
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace mcp {

struct RpcError {
  int code = 0;
  std::string message;
};
using RpcResult = std::expected<nlohmann::json, RpcError>;

// Sends a method and params to the application; never fails: its answer or the bridge's own
// {"error": "busy" | "cancelled" | "unavailable"}.
using Forward = std::function<asio::awaitable<nlohmann::json>(std::string method, nlohmann::json params)>;

extern const char kInstructions[];
// The protocol version spoken: the client's when this server knows it, else the newest known.
std::string negotiate_version(const nlohmann::json& requested);
// The result of initialize for a client asking for `requested`.
nlohmann::json server_info(const nlohmann::json& requested);

// An application answer as a tool result: the sorted compact text always, the answer as
// structured content only when it is an object, an error when it has a member `error`.
nlohmann::json tool_result(const nlohmann::json& answer);

// ping, tools/list and tools/call; other methods are not this handler's.
asio::awaitable<RpcResult> bridge_handle_request(std::string method, nlohmann::json params, Forward forward);

}  // namespace mcp
