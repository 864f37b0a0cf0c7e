#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// An absolute URL, parsed and normalised by the rules browsers follow, so that the host
// judges a link exactly as the page that handed it over did.
class Url {
 public:
  // Lower case, without the ":".
  const std::string& scheme() const { return scheme_; }
  // Percent-encoded; empty when absent.
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host ("example.com", "1.2.3.4", "[::1]"); empty for a file URL without
  // one; nullopt when the URL has no authority at all (mailto:, javascript:).
  const std::optional<std::string>& host() const { return host_; }
  // nullopt when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b" for hierarchical URLs, the opaque text otherwise.
  const std::string& path() const { return path_; }
  // Without the leading "?" / "#"; nullopt when the URL has none (an empty one is "").
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The whole serialised URL.
  const std::string& href() const { return href_; }

 private:
  friend std::expected<Url, std::string> parse_url(std::string_view input);

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// Parses an absolute URL (no base). The error is a short description of why it failed.
std::expected<Url, std::string> parse_url(std::string_view input);

// The text to hand to the system's opener for a link the page asked to open: the
// normalised form of an http(s) URL with a host and no credentials, else "invalid_url".
std::expected<std::string, std::string> external_target(std::string_view url);

}  // namespace shell
