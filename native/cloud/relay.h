#pragma once
// The `api` command: checks a call of the page, adds the desktop's headers and the stored
// session token, sends it to the cloud service and hands back status and body.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/runtime.h"
#include "native/cloud/http.h"
#include "native/cloud/remote.h"

namespace cloud {

inline constexpr std::uint64_t kAnswerCap = 134'217'728;    // 128 MiB
inline constexpr std::size_t kUploadChars = 90'000'000;     // base64 characters
inline constexpr std::size_t kUploadBytes = kUploadChars / 4 * 3;  // the same body posted as bytes
inline constexpr std::size_t kAnswerDepth = 512;                // nesting levels of a JSON answer

// The argument of `api`; its members in this order also make its array form.
struct Request {
  std::string method;
  std::string path;
  std::optional<std::string> account;  // hyphenated lower case
  std::optional<nlohmann::json> body;  // null counts as none
  std::optional<std::string> file;
  std::optional<std::string> path64;
  std::optional<std::string> source_extension;
  std::optional<std::uint64_t> visibility;
  // An upload's body as the page posted it beside the call (desktop/pieces.h), in place of `file`;
  // not a member of the call's JSON.
  std::optional<std::string> posted;
};

enum class Role { sign_in, session_end, account_check, ordinary };
Role call_role(std::string_view method, std::string_view path);

std::expected<std::string, std::string> api_url(std::string_view origin, std::string_view path);
std::expected<void, std::string> add_source_extension(const Request& request, HttpRequest& out);
bool check_token_format(std::string_view token);

using ApiResult = std::expected<nlohmann::json, std::string>;
// The body of `api`; `done` runs on a worker or pool thread.
void cloud_request(desktop::Runtime& runtime, const Remote& remote, Request request, std::function<void(ApiResult)> done);

}  // namespace cloud
