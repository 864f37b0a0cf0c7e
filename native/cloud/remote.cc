#include "native/cloud/remote.h"

#include "native/build_config.h"
#include "native/lib/url.h"

namespace cloud {

std::optional<std::string> cloud_origin(std::string_view configured) {
  if (configured.empty()) return std::nullopt;
  auto url = shell::parse_url(configured);
  if (!url || url->scheme() != "https" || !url->host() || url->host()->empty()) return std::nullopt;
  std::string origin = "https://" + *url->host();
  if (url->port()) origin += ":" + std::to_string(*url->port());
  if (origin != configured) return std::nullopt;
  return origin;
}

std::expected<Remote, std::string> prepare_cloud() {
  Remote remote;
  remote.origin = cloud_origin(build_config::kCloudOrigin);
  return remote;
}

std::optional<UpdaterSettings> updater_settings(std::string_view endpoint, std::string_view pubkey) {
  auto first = pubkey.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  auto last = pubkey.find_last_not_of(" \t\r\n");
  auto key = pubkey.substr(first, last - first + 1);
  auto url = shell::parse_url(endpoint);
  if (!url || url->scheme() != "https" || !url->host() || url->host()->empty() || !url->username().empty() ||
      !url->password().empty()) {
    return std::nullopt;
  }
  return UpdaterSettings{std::string(endpoint), std::string(key)};
}

std::optional<UpdaterSettings> updater_settings() {
  return updater_settings(build_config::kUpdateFeed, build_config::kUpdatePubkey);
}

}  // namespace cloud
