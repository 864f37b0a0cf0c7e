#pragma once
// The `update` command on Linux: the signed release feed, the download beside the program, the
// minisign check, the swap and the restart.
//
// Feed: GET on the address with {{target}} = linux, {{arch}} = x86_64 and {{current_version}}
// filled in, sending only the user agent and Accept-Language; 204 means no release, 200 carries
// {"version", "notes", "url", "signature"} where `signature` is the text of the .minisig file
// of the release's program file, whose trusted comment names "version:<version>".
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "desktop/runtime.h"
#include "native/cloud/http.h"
#include "native/cloud/remote.h"

namespace cloud {

inline constexpr char kUpdateTarget[] = "linux";
inline constexpr char kUpdateArch[] = "x86_64";
inline constexpr std::uint64_t kFeedCap = 1 << 20;
inline constexpr std::uint64_t kReleaseCap = 512ull << 20;

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// -1, 0 or 1 as semantic versions order; nullopt when either is not one.
std::optional<int> compare_versions(std::string_view a, std::string_view b);
// The feed address for this program: the placeholders filled.
std::string feed_address(std::string_view endpoint, std::string_view version);

struct Updater {
  std::shared_ptr<HttpClient> client;
  UpdaterSettings settings;
  std::string program;  // the running program's path, as read at start-up
  std::string version;  // the running version
  // Quits the event loop and starts the new program in this process.
  std::function<void()> restart;
};

struct UpdateCall {
  bool install = false;
  std::optional<std::string> expected;
  std::optional<std::string> locale;
};

using UpdateResult = std::expected<nlohmann::json, std::string>;
// Answers null, the offer {body, version}, or a code; after an install it calls `restart`
// instead of answering.
void run_update(desktop::Runtime& runtime, std::shared_ptr<Updater> updater, UpdateCall call,
                std::function<void(UpdateResult)> done);

// Writes a downloaded release beside `program` and swaps it in. Blocking.
class Install {
 public:
  // Makes the temp file beside the program: "update_failed" when the folder cannot take it.
  static std::expected<Install, std::string> begin(const std::string& program);
  Install(Install&&) noexcept;
  Install& operator=(Install&&) = delete;
  ~Install();  // removes the temp file unless it was swapped in
  bool write(std::string_view bytes);  // also hashes them
  // Checks the signature over what was written, the file kind, then replaces the program.
  std::expected<void, std::string> finish(const MinisignKey& key, const MinisignSignature& sig);

 private:
  Install() = default;
  int dir_ = -1;
  int fd_ = -1;
  std::string name_, target_;
  bool failed_ = false;
  std::unique_ptr<unsigned char[]> hash_;  // BLAKE2b-512 state
};

}  // namespace cloud
