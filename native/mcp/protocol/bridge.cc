#include "native/mcp/protocol/bridge.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdlib>

namespace mcp::protocol {

std::expected<std::string, std::string> decode_base64url(std::string_view text) {
  if (sodium_init() < 0) return std::unexpected("no random source");
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected("Invalid base64url text");
  }
  out.resize(length);
  return out;
}

std::expected<Endpoint, std::string> read_endpoint(std::string_view value) {
  if (value.size() > 4096) return std::unexpected("Condition failed: `value.len() <= 4096`");
  auto bytes = decode_base64url(value);
  if (!bytes) return std::unexpected(bytes.error());
  auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (!json.is_object()) return std::unexpected("Endpoint: expected a JSON object");
  for (const auto& [name, member] : json.items()) {
    if (name != "port" && name != "cert" && name != "key") {
      return std::unexpected("Endpoint: unknown field `" + name + "`");
    }
  }
  for (const char* name : {"port", "cert", "key"}) {
    if (!json.contains(name)) return std::unexpected(std::string("Endpoint: missing field `") + name + "`");
  }
  const auto& port = json["port"];
  if (!port.is_number_unsigned() || port.get<std::uint64_t>() > 65535) {
    return std::unexpected("Endpoint: `port` is not a 16-bit unsigned integer");
  }
  if (!json["cert"].is_string() || !json["key"].is_string()) {
    return std::unexpected("Endpoint: `cert` and `key` must be strings");
  }
  Endpoint endpoint;
  endpoint.port = port.get<std::uint16_t>();
  endpoint.cert = json["cert"].get<std::string>();
  endpoint.key = json["key"].get<std::string>();
  constexpr char kPortOrKey[] = "Condition failed: `endpoint.port >= 1024 && B64.decode(&endpoint.key)?.len() == 32`";
  if (endpoint.port < 1024) return std::unexpected(kPortOrKey);
  auto key = decode_base64url(endpoint.key);
  if (!key) return std::unexpected(key.error());
  if (key->size() != 32) return std::unexpected(kPortOrKey);
  return endpoint;
}

int run_bridge() {
  const char* value = std::getenv("QUILLFEN_MCP");
  if (!value) return 1;
  auto endpoint = read_endpoint(value);
  if (!endpoint) return 1;
  // The stdio server comes with the agent link; until then a valid link cannot be served.
  return 1;
}

}  // namespace mcp::protocol
