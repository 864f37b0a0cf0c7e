#pragma once
// The host's side of the page's native commands: routing by name, argument decoding and the two
// commands the shell answers itself.
#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/json_text.h"
#include "native/cloud/relay.h"
#include "native/cloud/remote.h"
#include "native/files/command.h"
#include "native/mcp/format.h"

namespace shell {

enum class Command { Api, Local, Update, McpOpen, External, CanResume, McpControl, Environment, ClipboardText, ClipboardImage };

// Exact, case-sensitive match of a command name.
std::optional<Command> route(std::string_view name);

// Argument decoding of each command, with the framework's rejection texts.
struct UpdateArgs {
  bool install = false;
  std::optional<std::string> expected;
  std::optional<std::string> locale;
};
struct McpOpenArgs {
  std::string id;
  std::uint16_t minutes = 0;
  desktop::Channel events;
};
struct McpControlArgs {
  std::string id;
  mcp::Control command;
};
// The object form (unknown members refused) or the array of all eight members in order.
std::expected<cloud::Request, std::string> decode_api(const desktop::Invoke& invoke);
// `api`'s arguments: the request and, for an upload whose body the page posted instead of naming
// it in `file`, the body's ticket (desktop/pieces.h).
struct ApiCall {
  cloud::Request request;
  std::optional<std::string> posted;
};
std::expected<ApiCall, std::string> decode_api_call(const desktop::Invoke& invoke);
std::expected<files::Command, std::string> decode_local(const desktop::Invoke& invoke);
std::expected<UpdateArgs, std::string> decode_update(const desktop::Invoke& invoke);
std::expected<McpOpenArgs, std::string> decode_mcp_open(const desktop::Invoke& invoke);
std::expected<nlohmann::json, std::string> decode_can_resume(const desktop::Invoke& invoke);
std::expected<McpControlArgs, std::string> decode_mcp_control(const desktop::Invoke& invoke);
std::expected<std::string, std::string> decode_external(const desktop::Invoke& invoke);

// The decoder's message for a value of the wrong type; its one home is the JSON reader's unit.
using desktop::invalid_type;

nlohmann::json environment(const cloud::Remote& remote, bool updates);
// Opens an http(s) URL with the system's handler: "invalid_url" or "unsupported" on failure.
std::expected<void, std::string> external(std::string_view url);

// The command handler registered with the builder; false when the name is not a command.
bool dispatch_command(desktop::Invoke& invoke);

}  // namespace shell
