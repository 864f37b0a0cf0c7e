/*
 * Checks the start-up pieces that work without a window: how the cloud origin widens the content
 * policy, which origins and updater settings are accepted, and what the generated context allows.
 * Each test builds its own contexts from empty assets, so no state passes between them. The
 * expected texts are written out in full, which makes a change to a policy or a rule show up here.
 */
#include "native/lib/startup.h"

#include <gtest/gtest.h>

#include "native/lib/config.h"

namespace shell {

// Start-up reaches the embedded client only through this; the tests need none.
EmbeddedAssets embedded_assets() { return EmbeddedAssets{nullptr, {}, nullptr}; }

namespace {

TEST(Startup, CloudSocketWidensConnectSrcOnce) {
  const EmbeddedAssets none{nullptr, {}, nullptr};
  desktop::Context plain = generated_context(none);
  EXPECT_EQ(plain.csp->str(), kBuildCsp);
  EXPECT_EQ(plain.dev_csp->str(), kDevCsp);
  // The lengths pin the policy constants themselves; the comparisons above would still pass if a
  // constant and the context changed together.
  EXPECT_EQ(std::string(kBuildCsp).size(), 259u);
  EXPECT_EQ(std::string(kDevCsp).size(), 295u);

  // A remote without an origin must leave both policies exactly as they were.
  allow_cloud_socket(plain, cloud::Remote{});
  EXPECT_EQ(plain.csp->str(), kBuildCsp);
  EXPECT_EQ(plain.dev_csp->str(), kDevCsp);

  desktop::Context widened = generated_context(none);
  allow_cloud_socket(widened, cloud::Remote{"https://cloud.example:8443"});
  EXPECT_EQ(widened.csp->str(),
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost wss://cloud.example:8443; script-src "
            "'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; media-src 'self' "
            "blob:; frame-src blob:; object-src 'none'; form-action 'none'; base-uri 'none'");
  // The socket is appended after the development server's own entry, and the semicolon shows that
  // it is the last source of its directive.
  EXPECT_NE(widened.dev_csp->str().find("ws://127.0.0.1:1420 wss://cloud.example:8443;"), std::string::npos);

  // Without a connect-src directive nothing is added, not even a new directive.
  desktop::Context without = generated_context(none);
  without.csp = desktop::Csp::parse("default-src 'self'");
  allow_cloud_socket(without, cloud::Remote{"https://cloud.example"});
  EXPECT_EQ(without.csp->str(), "default-src 'self'");
}

// The refused cases each depart from a bare origin in one way: a trailing slash, an upper-case
// letter, the default port spelled out, plain http, a path, a user name or a missing scheme.
// Accepted text comes back unchanged.
TEST(Startup, CloudOriginMustBeAnExactHttpsOrigin) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"https://cloud.example", "https://cloud.example"},
      {"https://cloud.example:8443", "https://cloud.example:8443"},
      {"https://cloud.example/", std::nullopt},
      {"https://Cloud.example", std::nullopt},
      {"https://cloud.example:443", std::nullopt},
      {"http://cloud.example", std::nullopt},
      {"https://cloud.example/v1", std::nullopt},
      {"https://u@cloud.example", std::nullopt},
      {"cloud.example", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(cloud::cloud_origin(text), expected) << text;
}

TEST(Startup, UpdaterSettingsNeedKeyAndHttpsFeed) {
  const std::string feed = "https://cloud.example/downloads/updates/{{target}}/{{arch}}/{{current_version}}";
  // base64 of a minisign public key file (two lines).
  const std::string key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQTZCMDE0M0Y5MDRBODgzRgpSV1EvaUVxUVB4U3dwb2k2U21kc2JDVTNy"
      "QUFlOWVwTEwrODhEU1c1ZVBNRThFY3gxY05ZQ21xVAo=";
  EXPECT_FALSE(cloud::updater_settings(feed, ""));
  // A key of white space only counts as no key.
  EXPECT_FALSE(cloud::updater_settings(feed, "  \n"));
  EXPECT_FALSE(cloud::updater_settings("", key));
  EXPECT_FALSE(cloud::updater_settings("http://cloud.example/x", key));
  EXPECT_FALSE(cloud::updater_settings("https://u:p@cloud.example/x", key));
  // A key that is not a minisign public key would offer releases that never install.
  EXPECT_FALSE(cloud::updater_settings(feed, "key"));
  // 148 characters are 37 whole base64 groups, so the cut falls on a group boundary and the text
  // must be refused for more than its length modulo four.
  EXPECT_FALSE(cloud::updater_settings(feed, key.substr(0, 148)));
  EXPECT_FALSE(cloud::updater_settings(feed, "RWQ/iEqQPxSwpoi6SmdsbCU3rAAe9epLL+88DSW5ePME8Ecx1cNYCmqT"));
  // White space around the key is trimmed, while the feed keeps its placeholders unexpanded.
  auto settings = cloud::updater_settings(feed, "  " + key + "\n");
  // An assertion rather than an expectation, because the lines below dereference the result.
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->pubkey, key);
  EXPECT_EQ(settings->endpoint, feed);
  // This build is made without a feed.
  EXPECT_FALSE(cloud::updater_settings());
}

TEST(Startup, ContextCarriesWindowAndPermissions) {
  desktop::Context context = generated_context(EmbeddedAssets{nullptr, {}, nullptr});
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.width, 1280);
  EXPECT_EQ(context.window.height, 824);
  EXPECT_EQ(context.window.min_width, 360);
  EXPECT_EQ(context.window.min_height, 480);
  EXPECT_TRUE(context.window.center);
  EXPECT_EQ(context.window.background, (std::array<unsigned char, 4>{9, 9, 10, 255}));
  for (const char* allowed : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|destroy", "plugin:window|close"}) {
    EXPECT_TRUE(context.allows("main", allowed)) << allowed;
  }
  // Commands that run registers through plugins are still refused to the page when called
  // directly; registering a command does not grant it.
  for (const char* refused : {"plugin:dialog|open", "plugin:opener|open_url", "plugin:process|restart",
                              "plugin:updater|check", "plugin:event|emit"}) {
    EXPECT_FALSE(context.allows("main", refused)) << refused;
  }
  // Permissions belong to a window label, so the same command fails for another window.
  EXPECT_FALSE(context.allows("other", "plugin:event|listen"));
  // The context starts without plugin settings; run adds the updater entry itself.
  EXPECT_TRUE(context.plugins.empty());
}

}  // namespace
}  // namespace shell
