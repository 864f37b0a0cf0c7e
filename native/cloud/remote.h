#pragma once
// The cloud state of the application: the configured origin (none when the build has no usable
// one) and the update feed settings. Both are fixed when the program is built.
#include <expected>
#include <optional>
#include <string>

namespace cloud {

struct Remote {
  std::optional<std::string> origin;
};

struct UpdaterSettings {
  std::string endpoint;  // address template with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;    // minisign public key, base64 text
};

// Keeps the origin only when it is an https URL whose origin serialises to exactly the text.
std::optional<std::string> cloud_origin(std::string_view configured);
std::expected<Remote, std::string> prepare_cloud();
std::optional<UpdaterSettings> updater_settings(std::string_view endpoint, std::string_view pubkey);
// The settings of this build.
std::optional<UpdaterSettings> updater_settings();

}  // namespace cloud
