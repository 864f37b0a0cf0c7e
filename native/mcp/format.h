#pragma once
// The agent link's formats: frames between bridge and host, the `Call` request, the `Control`
// messages of `mcp_control`, and the link's `Endpoint` text in QUILLFEN_MCP.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mcp {

using nlohmann::json;

// A frame is a 4-byte big-endian length N (1 to 1 MiB) and N bytes of JSON.
inline constexpr std::size_t kMaxFrame = 1 << 20;
inline constexpr std::size_t kMaxMethod = 32;
inline constexpr std::size_t kMaxEndpointText = 4096;

// The frame carrying `body`, or an error when the body is empty or longer than kMaxFrame.
std::expected<std::string, std::string> encode_frame(std::string_view body);
// The body length announced by a frame header, or an error when it is 0 or over kMaxFrame.
std::expected<std::size_t, std::string> frame_length(const unsigned char (&header)[4]);

// How deep a call's JSON may nest: as deep as the page's command arguments may, since the
// page's reply comes back through one. Copying or writing a value recurses once per level.
inline constexpr std::size_t kMaxDepth = 128;

// Parses JSON refusing a member named twice in one object (nlohmann keeps the last) and
// nesting past kMaxDepth, without recursion.
std::expected<json, std::string> parse_strict(std::string_view text);

struct Call {
  std::string key;
  std::string method;
  json params;
};
// Members in declaration order; `params` written sorted.
std::string encode_call(const Call& call);
// The JSON of a `Call`: exactly `key` and `method` as text and `params`, each once.
std::expected<Call, std::string> decode_call(std::string_view body);
// What the host asks of a call beyond its decoding: a short method and object params.
bool call_shape_ok(const Call& call);

struct Control {
  enum class Kind { Stop, Probe, Pending, Reply } kind = Kind::Stop;
  std::string request;  // call id, lower case (pending, reply)
  json response;        // reply
};
// The decoder's texts of `mcp_control`'s `command` argument.
std::expected<Control, std::string> decode_control(const json& command);

struct Endpoint {
  std::uint16_t port = 0;
  std::string cert;  // DER, unpadded base64url
  std::string key;   // 32-byte secret, unpadded base64url
};
// The compact JSON of an endpoint, members in declaration order.
std::string encode_endpoint_json(const Endpoint& endpoint);
// The value of QUILLFEN_MCP for an endpoint.
std::string encode_endpoint(const Endpoint& endpoint);
// Checks and reads an endpoint from the variable's text; no I/O.
std::expected<Endpoint, std::string> read_endpoint(std::string_view value);

// Strict unpadded base64url (no `=`, zero trailing bits).
std::expected<std::string, std::string> decode_base64url(std::string_view text);
std::string encode_base64url(std::string_view bytes);

std::string lower(std::string_view text);

}  // namespace mcp
