/*
 * Turns a call from the page into one answer on its resolver. The name is first routed to an enum
 * value; the clipboard, environment and external commands are then handled on the calling thread,
 * while the others go through spawn, which decodes and runs them on the app's runtime. Decoders
 * return either the typed arguments or the finished rejection text, and stop at the first bad
 * argument, so the order of their checks decides which error the page sees. Work that finishes
 * later keeps its own copy of the resolver.
 */
#include "native/lib/dispatch.h"

#include "desktop/clipboard.h"
#include "desktop/held.h"
#include "desktop/opener.h"
#include "desktop/restart.h"
#include "folder/storage/uuid.h"
#include "native/cloud/session.h"
#include "native/cloud/update.h"
#include "native/files/text.h"
#include "native/files/local.h"
#include "native/lib/config.h"
#include "native/lib/url.h"
#include "native/mcp/commands.h"
#include "native/mcp/host.h"

namespace shell {

using nlohmann::json;

// Picks the candidates by length, then compares the whole text. "LOCAL" has five characters, so it
// reaches the comparison with "local" and fails there; "loca" has four, matches no case and falls
// out to nullopt. A new name must stand under the case for its exact length, or it is never found.
std::optional<Command> route(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (name == "api") return Command::Api;
      break;
    case 5:
      if (name == "local") return Command::Local;
      break;
    case 6:
      if (name == "update") return Command::Update;
      break;
    case 8:
      if (name == "mcp_open") return Command::McpOpen;
      if (name == "external") return Command::External;
      break;
    case 10:
      if (name == "can_resume") return Command::CanResume;
      break;
    case 11:
      if (name == "mcp_control") return Command::McpControl;
      if (name == "environment") return Command::Environment;
      break;
    case 14:
      if (name == "clipboard_text") return Command::ClipboardText;
      break;
    case 15:
      if (name == "clipboard_image") return Command::ClipboardImage;
      break;
  }
  return std::nullopt;
}

namespace {

std::expected<json, std::string> required(const desktop::Invoke& invoke, std::string_view key) {
  return invoke.arg(key);
}

// Keeps three outcomes apart: an error for a wrong type, an empty optional for null, and the
// string itself. An empty string counts as a given value, not as absent.
std::expected<std::optional<std::string>, std::string> optional_text(const desktop::Invoke& invoke,
                                                                    std::string_view key) {
  auto value = invoke.arg(key, true);
  if (!value) return std::unexpected(value.error());
  if (value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(invoke.invalid_args(key, invalid_type(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

// Returns the text exactly as the page sent it once is_uuid accepts it; nothing here changes its
// case.
std::expected<std::string, std::string> uuid_arg(const desktop::Invoke& invoke, std::string_view key) {
  auto value = required(invoke, key);
  if (!value) return std::unexpected(value.error());
  if (!value->is_string()) return std::unexpected(invoke.invalid_args(key, invalid_type(*value, "UUID")));
  auto text = value->get<std::string>();
  if (!storage::is_uuid(text)) return std::unexpected(invoke.invalid_args(key, "UUID parsing failed: invalid UUID `" + text + "`"));
  return text;
}

}  // namespace

namespace {

// The position in this table is the field's identity: it is the index in the array form, the case
// number in request_field and the slot in seen. Moving an entry means changing the switch as well,
// and it changes what callers of the array form must send.
constexpr std::string_view kRequestFields[] = {"method", "path", "account", "body", "file", "path64",
                                               "sourceExtension", "visibility"};

// One member of a `Request`, by its place in the table.
std::expected<void, std::string> request_field(cloud::Request& out, std::size_t field, const json& v) {
  // Null leaves the slot empty, so for these members an explicit null and a missing member give
  // the same request.
  auto text = [&](std::optional<std::string>& slot) -> std::expected<void, std::string> {
    if (v.is_null()) return {};
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    slot = v.get<std::string>();
    return {};
  };
  switch (field) {
    // Unlike the optional members, method and path refuse null. This is what makes them required
    // in the array form, which has no check for missing fields.
    case 0:
    case 1:
      if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
      (field == 0 ? out.method : out.path) = v.get<std::string>();
      return {};
    case 2: {
      if (v.is_null()) return {};
      if (!v.is_string()) return std::unexpected(invalid_type(v, "UUID"));
      // What is stored is the result of uuid_text, not the page's own spelling: an account sent in
      // upper case ends up in lower case. An empty result means the text was not a UUID.
      out.account = cloud::uuid_text(v.get_ref<const std::string&>());
      if (!out.account) return std::unexpected("UUID parsing failed: invalid UUID `" + v.get<std::string>() + "`");
      return {};
    }
    case 3:
      // Any JSON type is accepted as a body. Null is taken as no body, so a request cannot carry a
      // literal null.
      if (!v.is_null()) out.body = v;
      return {};
    case 4: return text(out.file);
    case 5: return text(out.path64);
    case 6: return text(out.source_extension);
    case 7:
      if (v.is_null()) return {};
      // The unsigned test comes first so that values above the int64 maximum are accepted without
      // being squeezed through int64. A 4 held as a signed number passes by the second half; -1
      // fails both and gets the range message below, while 4.0 is no integer and gets the type
      // message.
      if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
        out.visibility = v.get<std::uint64_t>();
        return {};
      }
      if (v.is_number_integer()) return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u64");
      return std::unexpected(invalid_type(v, "u64"));
  }
  return {};
}

std::expected<cloud::Request, std::string> request_of(const json& value) {
  cloud::Request out;
  if (value.is_array()) {
    // The array form has no names to go by, so a short array is refused rather than padded; unused
    // optional places must be sent as null.
    if (value.size() != 8) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct Request with 8 elements");
    }
    for (std::size_t i = 0; i < 8; ++i) {
      if (auto ok = request_field(out, i, value[i]); !ok) return std::unexpected(ok.error());
    }
    return out;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Request"));
  bool seen[8] = {};
  // Members are visited in key order, because nlohmann::json keeps its objects sorted, not in the
  // order the page wrote them. With a bad `path` and an unknown `x`, the error for `path` is the
  // one returned.
  for (const auto& [name, member] : value.items()) {
    std::size_t field = 0;
    while (field < 8 && kRequestFields[field] != name) ++field;
    // The search ends at 8 only when no name matched. Returning here also keeps the index inside
    // seen.
    if (field == 8) {
      return std::unexpected("unknown field `" + files::single_line(name) +
                             "`, expected one of `method`, `path`, `account`, `body`, `file`, `path64`, "
                             "`sourceExtension`, `visibility`");
    }
    seen[field] = true;
    if (auto ok = request_field(out, field, member); !ok) return std::unexpected(ok.error());
  }
  // Only these two are checked for absence; the other members just stay empty. Null values do not
  // reach this point for them, since request_field has already refused those.
  if (!seen[0]) return std::unexpected("missing field `method`");
  if (!seen[1]) return std::unexpected("missing field `path`");
  return out;
}

}  // namespace

std::expected<cloud::Request, std::string> decode_api(const desktop::Invoke& invoke) {
  auto value = required(invoke, "request");
  if (!value) return std::unexpected(value.error());
  auto request = request_of(*value);
  // request_of knows only the value, so the argument and command names are put around its message
  // here. Errors from required are passed on as they are.
  if (!request) return std::unexpected(invoke.invalid_args("request", request.error()));
  return std::move(*request);
}

// The request is decoded before the ticket, so a call with both wrong reports `request`. The
// ticket is only checked for form here; it is exchanged for the body later, in dispatch_command.
std::expected<ApiCall, std::string> decode_api_call(const desktop::Invoke& invoke) {
  auto request = decode_api(invoke);
  if (!request) return std::unexpected(request.error());
  auto posted = optional_text(invoke, "posted");
  if (!posted) return std::unexpected(posted.error());
  // Only the lower-case spelling is accepted, in contrast to the request's account, which is
  // converted.
  if (*posted && !desktop::is_lower_uuid(**posted)) {
    return std::unexpected(invoke.invalid_args("posted", "UUID parsing failed: invalid UUID `" + files::single_line(**posted) + "`"));
  }
  // A body has one source: the ticket or the inline `file`. Because this tests for presence, even
  // an empty `file` string conflicts with a ticket.
  if (*posted && request->file) return std::unexpected(invoke.invalid_args("posted", "given with `file`"));
  return ApiCall{std::move(*request), std::move(*posted)};
}

std::expected<files::Command, std::string> decode_local(const desktop::Invoke& invoke) {
  auto value = required(invoke, "command");
  if (!value) return std::unexpected(value.error());
  auto command = files::decode_command(std::move(*value));
  if (!command) return std::unexpected(invoke.invalid_args("command", command.error()));
  return std::move(*command);
}

// Only install must be present. The other two may be left out or null, and both then arrive as an
// empty optional.
std::expected<UpdateArgs, std::string> decode_update(const desktop::Invoke& invoke) {
  UpdateArgs args;
  auto install = required(invoke, "install");
  if (!install) return std::unexpected(install.error());
  if (!install->is_boolean()) return std::unexpected(invoke.invalid_args("install", invalid_type(*install, "a boolean")));
  args.install = install->get<bool>();
  auto expected = optional_text(invoke, "expected");
  if (!expected) return std::unexpected(expected.error());
  args.expected = *expected;
  auto locale = optional_text(invoke, "locale");
  if (!locale) return std::unexpected(locale.error());
  args.locale = *locale;
  return args;
}

std::expected<McpOpenArgs, std::string> decode_mcp_open(const desktop::Invoke& invoke) {
  McpOpenArgs args;
  auto id = uuid_arg(invoke, "id");
  if (!id) return std::unexpected(id.error());
  args.id = *id;
  auto minutes = required(invoke, "minutes");
  if (!minutes) return std::unexpected(minutes.error());
  // The type test must come first, since get would throw on a string. The range is 0 to 65535, so
  // 70000 is refused before it could be cut down to sixteen bits. An unsigned value above the
  // int64 maximum turns negative in the conversion and is refused as well.
  if (!minutes->is_number_integer() || minutes->get<std::int64_t>() < 0 || minutes->get<std::int64_t>() > 65535) {
    std::string error = minutes->is_number_integer()
                            ? "invalid value: integer `" + minutes->dump() + "`, expected u16"
                            : invalid_type(*minutes, "u16");
    return std::unexpected(invoke.invalid_args("minutes", error));
  }
  args.minutes = minutes->get<std::uint16_t>();
  auto events = invoke.channel("events");
  if (!events) return std::unexpected(events.error());
  args.events = *events;
  return args;
}

// Checks only that the key is there. A null profile, or one of any other type, is passed on for
// can_resume to judge.
std::expected<json, std::string> decode_can_resume(const desktop::Invoke& invoke) {
  return required(invoke, "profile");
}

std::expected<McpControlArgs, std::string> decode_mcp_control(const desktop::Invoke& invoke) {
  McpControlArgs args;
  auto id = uuid_arg(invoke, "id");
  if (!id) return std::unexpected(id.error());
  args.id = *id;
  auto command = required(invoke, "command");
  if (!command) return std::unexpected(command.error());
  // Other types are refused here with the decoder's usual wording, so decode_control is only ever
  // given an object.
  if (!command->is_object()) {
    return std::unexpected(invoke.invalid_args("command", invalid_type(*command, "internally tagged enum Control")));
  }
  auto control = mcp::decode_control(*command);
  if (!control) return std::unexpected(invoke.invalid_args("command", control.error()));
  args.command = std::move(*control);
  return args;
}

std::expected<std::string, std::string> decode_external(const desktop::Invoke& invoke) {
  auto url = required(invoke, "url");
  if (!url) return std::unexpected(url.error());
  if (!url->is_string()) return std::unexpected(invoke.invalid_args("url", invalid_type(*url, "a string")));
  return url->get<std::string>();
}

json environment(const cloud::Remote& remote, bool updates) {
  json out = json::object();
  // The key is always present, with null when there is no origin, so the page can read it without
  // testing for it first.
  out["api"] = remote.origin ? json(*remote.origin) : json(nullptr);
  out["platform"] = "linux";
  out["updates"] = updates;
  out["version"] = kVersion;
  return out;
}

// The address is checked before the system handler is involved, and what gets opened is the target
// that external_target returned, not the raw argument.
std::expected<void, std::string> external(std::string_view url) {
  auto target = external_target(url);
  if (!target) return std::unexpected(target.error());
  if (!desktop::open_uri(*target)) return std::unexpected("unsupported");
  return {};
}

namespace {

// g++ 12 sees the json inside an expected as possibly uninitialised when it is moved out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void settle(const desktop::Resolver& resolver, cloud::ApiResult result) {
  if (result.has_value()) {
    resolver.resolve(std::move(result).value());
  } else {
    resolver.reject(json(std::move(result).error()));
  }
}

// The body of every asynchronous command: decode on the worker, then answer.
template <class Decode, class Run>
void spawn(desktop::Invoke& invoke, Decode decode, Run run) {
  // Read before the invoke is moved into the closure. After that the caller's object is moved
  // from, so dispatch_command must not touch it again once spawn returns.
  auto* app = invoke.app;
  app->runtime().spawn([invoke = std::move(invoke), decode, run]() mutable {
    auto args = decode(invoke);
    if (!args) return invoke.resolver.reject(json(args.error()));
    // run gets a reference to the invoke owned by this closure. Whatever it starts that outlives
    // the call must copy what it needs, which is why the callbacks below capture the resolver by
    // value.
    run(invoke, std::move(*args));
  });
}

}  // namespace

bool dispatch_command(desktop::Invoke& invoke) {
  auto command = route(invoke.cmd);
  // Nothing has been answered at this point, so the caller is free to treat the call in another
  // way. Every recognised name returns true, even when its answer is a rejection.
  if (!command) return false;
  auto* app = invoke.app;
  switch (*command) {
    case Command::Environment: {
      auto remote = app->state<cloud::Remote>();
      // Without a registered Remote a default one stands in, so this command still answers, with
      // `api` as null, instead of failing.
      invoke.resolver.resolve(environment(remote ? *remote : cloud::Remote{}, cloud::updater_settings().has_value()));
      return true;
    }
    case Command::External: {
      auto url = decode_external(invoke);
      if (!url) {
        invoke.resolver.reject(json(url.error()));
        return true;
      }
      auto opened = external(*url);
      if (opened) {
        invoke.resolver.resolve(nullptr);
      } else {
        invoke.resolver.reject(json(opened.error()));
      }
      return true;
    }
    case Command::ClipboardText:
      // Commands arrive on the main thread, where GTK's clipboard lives; the answer comes later.
      desktop::request_clipboard_text([resolver = invoke.resolver](desktop::ClipboardText text) {
        if (text) {
          resolver.resolve(json(std::move(*text)));
        } else {
          resolver.reject(json(text.error()));
        }
      });
      return true;
    case Command::ClipboardImage:
      // Three outcomes reach the page: a rejection on error, the image when there is one, and null
      // when the request succeeded but held no image.
      desktop::request_clipboard_image([resolver = invoke.resolver](desktop::ClipboardImage image) {
        if (!image) {
          resolver.reject(json(image.error()));
        } else if (*image) {
          resolver.resolve(json(std::move(**image)));
        } else {
          resolver.resolve(nullptr);
        }
      });
      return true;
    case Command::Api:
      spawn(invoke, decode_api_call, [](desktop::Invoke& inv, ApiCall call) {
        auto& request = call.request;
        // Taken before anything else of the call can fail, so that no failure leaves it held.
        if (call.posted) {
          request.posted = inv.app->take_posted(*call.posted);
          // An unknown ticket ends the call before the Remote is looked up, so "invalid_upload"
          // takes precedence over "cloud_unconfigured".
          if (!request.posted) return inv.resolver.reject(json("invalid_upload"));
        }
        auto remote = inv.app->state<cloud::Remote>();
        if (!remote) return inv.resolver.reject(json("cloud_unconfigured"));
        cloud::cloud_request(inv.app->runtime(), *remote, std::move(request),
                             [resolver = inv.resolver](cloud::ApiResult result) { settle(resolver, std::move(result)); });
      });
      return true;
    case Command::Local:
      spawn(invoke, decode_local, [](desktop::Invoke& inv, files::Command command) { files::local(inv, std::move(command)); });
      return true;
    case Command::Update:
      spawn(invoke, decode_update, [](desktop::Invoke& inv, UpdateArgs args) {
        auto settings = cloud::updater_settings();
        auto remote = inv.app->state<cloud::Remote>();
        // An update needs the settings, the Remote and its client together; one error stands for
        // whichever is absent. The dereferences of settings and remote below rely on this check.
        if (!settings || !remote || !remote->client) return inv.resolver.reject(json("cloud_unconfigured"));
        auto* app = inv.app;
        // Captures the app pointer and a copy of the resolver, not inv, because the restart can
        // come after this task has ended.
        auto restart = [app, resolver = inv.resolver] {
          // Never settled: the page goes with this program image.
          static_cast<void>(new desktop::Resolver(resolver));
          desktop::request_restart(*app);
        };
        auto updater = std::make_shared<cloud::Updater>(
            cloud::Updater{remote->client, std::move(*settings), desktop::program_path(), kVersion, std::move(restart)});
        cloud::run_update(app->runtime(), std::move(updater), {args.install, args.expected, args.locale},
                          [resolver = inv.resolver](cloud::UpdateResult result) { settle(resolver, std::move(result)); });
      });
      return true;
    case Command::McpOpen:
      spawn(invoke, decode_mcp_open, [](desktop::Invoke& inv, McpOpenArgs args) {
        if (auto host = inv.app->state<mcp::Host>()) return mcp::mcp_open(*host, inv, args.id, args.minutes, args.events);
        inv.resolver.reject(json("mcp_unavailable"));
      });
      return true;
    case Command::CanResume:
      // With no Remote configured the answer is a plain false, not an error: to the page, nothing
      // can be resumed.
      spawn(invoke, decode_can_resume, [](desktop::Invoke& inv, json profile) {
        auto remote = inv.app->state<cloud::Remote>();
        if (!remote) return inv.resolver.resolve(false);
        cloud::can_resume(inv.app->runtime(), *remote, std::move(profile),
                          [resolver = inv.resolver](std::expected<bool, std::string> result) {
                            // Rewraps the bool as an ApiResult so that settle can serve this
                            // command too: true becomes JSON true, and an error keeps its text.
                            settle(resolver, result ? cloud::ApiResult(json(*result)) : std::unexpected(result.error()));
                          });
      });
      return true;
    case Command::McpControl:
      spawn(invoke, decode_mcp_control, [](desktop::Invoke& inv, McpControlArgs args) {
        // A missing host is answered with false here, whereas mcp_open rejects with
        // "mcp_unavailable".
        if (auto host = inv.app->state<mcp::Host>()) return mcp::mcp_control(*host, inv, args.id, args.command);
        inv.resolver.resolve(false);
      });
      return true;
  }
  // Each enumerator returns inside the switch, so this is reached only if a new one is added
  // without a case; the call then counts as not handled.
  return false;
}
#pragma GCC diagnostic pop

}  // namespace shell
