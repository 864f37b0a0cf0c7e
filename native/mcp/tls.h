#pragma once
// The agent link's TLS, server and client alike: TLS 1.3 only, three suites and three groups in
// a fixed order, no tickets or session cache, and a fresh self-signed certificate per link that
// is the client's only trust anchor.
#include <asio/ssl/context.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace mcp {

inline constexpr char kLinkSuites[] = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
// X25519 first: the classical half of the hybrid group this build cannot offer; P-384 after it
// would double the handshake's cost.
inline constexpr char kLinkGroups[] = "X25519:secp384r1:P-256";
inline constexpr char kLinkHost[] = "localhost";

struct ServerTls {
  std::shared_ptr<asio::ssl::context> context;
  std::string cert_der;
};

// A server configuration with a new EC P-256 key and a certificate for DNS:localhost, valid from
// an hour before now until `lifetime` plus an hour from now. Nothing is written to disk.
std::expected<ServerTls, std::string> make_server_tls(std::chrono::seconds lifetime);

// The client configuration of an endpoint: the certificate (unpadded base64url DER) as the one
// trust anchor, no default paths; built anew for every connection.
std::expected<std::shared_ptr<asio::ssl::context>, std::string> endpoint_tls_config(std::string_view cert_text);

}  // namespace mcp
