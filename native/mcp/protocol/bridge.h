#pragma once
// The agent bridge mode of the program (`--mcp`): the agent's stdio server, relaying tool calls
// to the running application over the link named by QUILLFEN_MCP.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mcp::protocol {

struct Endpoint {
  std::uint16_t port = 0;
  std::string cert;  // DER, unpadded base64url
  std::string key;   // 32-byte secret, unpadded base64url
};

// Checks and reads the link's endpoint from the variable's text; no I/O.
std::expected<Endpoint, std::string> read_endpoint(std::string_view value);
// Strict unpadded base64url.
std::expected<std::string, std::string> decode_base64url(std::string_view text);
// Runs the bridge to its end; the process exit code (0 or 1). Touches nothing of the
// application: no window, display, data folder or instance lock.
int run_bridge();

}  // namespace mcp::protocol
