#pragma once
// The cloud state of the application: the configured origin (none when the build has no usable
// one) and the one HTTP client, built once at start-up; and the update feed settings. All are
// fixed when the program is built (testing programs also read them from the environment).
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "native/cloud/http.h"
#include "native/cloud/minisign.h"

namespace cloud {

inline constexpr char kUserAgent[] = "Quillfen/0.1.3";

struct Remote {
  std::optional<std::string> origin;
  std::shared_ptr<HttpClient> client = nullptr;
};

struct UpdaterSettings {
  std::string endpoint;  // address template with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;    // minisign public key, base64 text of the key file
  MinisignKey key;
};

// Keeps the origin only when it is an https URL whose origin serialises to exactly the text.
std::optional<std::string> cloud_origin(std::string_view configured);
// The origin of this build and a client with its options.
std::expected<Remote, std::string> prepare_cloud();
std::expected<Remote, std::string> prepare_cloud(std::string_view origin, HttpOptions options);
// The client options of this build: the user agent, the time limits and the trust roots.
HttpOptions client_options();
// Settings only with a well-formed key and an https feed address.
std::optional<UpdaterSettings> updater_settings(std::string_view endpoint, std::string_view pubkey);
// The settings of this build.
std::optional<UpdaterSettings> updater_settings();

}  // namespace cloud
