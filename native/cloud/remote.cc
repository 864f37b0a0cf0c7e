/*
 * Turns the build's text settings into checked values: a cloud origin, an HTTP client and the
 * update feed settings. The overloads without arguments fetch their inputs through `setting` and
 * pass them to the overloads that do the checking. An unacceptable origin, feed address or key
 * gives an empty optional, while failing to make the client is an error.
 */
#include "native/cloud/remote.h"

#include <cstdlib>

#include "native/build_config.h"
#include "native/lib/url.h"

namespace cloud {

namespace {

// Testing programs take the build's settings from the environment, so one build can be pointed
// at a stand-in; a release program never reads these.
std::string_view setting(const char* test_variable, std::string_view built) {
#if defined(QUILLFEN_TESTING)
  // A variable that is set but empty still wins over the built value, so an empty origin variable
  // leaves the program without an origin.
  if (const char* value = std::getenv(test_variable)) return value;
#else
  (void)test_variable;
#endif
  return built;
}

}  // namespace

std::optional<std::string> cloud_origin(std::string_view configured) {
  if (configured.empty()) return std::nullopt;
  auto url = shell::parse_url(configured);
  if (!url || url->scheme() != "https" || !url->host() || url->host()->empty()) return std::nullopt;
  std::string origin = "https://" + *url->host();
  if (url->port()) origin += ":" + std::to_string(*url->port());
  // The rebuilt text holds only scheme, host and port, so a path, a query or even a trailing slash
  // makes the two differ.
  if (origin != configured) return std::nullopt;
  return origin;
}

HttpOptions client_options() {
  HttpOptions options;
  options.user_agent = kUserAgent;
  options.ca_file = std::string(setting("QUILLFEN_TEST_CA", ""));
  return options;
}

std::expected<Remote, std::string> prepare_cloud(std::string_view origin, HttpOptions options) {
  Remote remote;
  // An unusable origin is no error here: the client is still made, and `can_resume` answers false.
  remote.origin = cloud_origin(origin);
  remote.client = HttpClient::create(std::move(options));
  if (!remote.client) return std::unexpected("the HTTP client cannot be made");
  return remote;
}

std::expected<Remote, std::string> prepare_cloud() {
  return prepare_cloud(setting("QUILLFEN_TEST_CLOUD_ORIGIN", build_config::kCloudOrigin), client_options());
}

std::optional<UpdaterSettings> updater_settings(std::string_view endpoint, std::string_view pubkey) {
  auto first = pubkey.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  auto last = pubkey.find_last_not_of(" \t\r\n");
  // Both positions are inclusive, hence the + 1: " key\n" has first 1 and last 3, which gives 3
  // characters.
  auto text = pubkey.substr(first, last - first + 1);
  // A malformed key would offer releases that can never install.
  auto key = parse_minisign_key(text);
  if (!key) return std::nullopt;
  auto url = shell::parse_url(endpoint);
  // Unlike an origin, the feed address may have a path and a query, but no user name or password.
  if (!url || url->scheme() != "https" || !url->host() || url->host()->empty() || !url->username().empty() ||
      !url->password().empty()) {
    return std::nullopt;
  }
  return UpdaterSettings{std::string(endpoint), std::string(text), *key};
}

std::optional<UpdaterSettings> updater_settings() {
  return updater_settings(setting("QUILLFEN_TEST_UPDATE_FEED", build_config::kUpdateFeed),
                          setting("QUILLFEN_TEST_UPDATE_PUBKEY", build_config::kUpdatePubkey));
}

}  // namespace cloud
