/*
 * Checks routing, argument decoding, the environment answer and the refusal of addresses without
 * starting an app. The decoders are called directly on hand-built invokes, and whole rejection
 * texts are compared, because those texts are what the page receives. Nothing here goes through
 * dispatch_command, so the handlers, the runtime and the resolvers are not exercised. A change in
 * wording or in the order of checks in the decoders shows up as a failure in the table of texts.
 */
#include "native/lib/dispatch.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using nlohmann::json;

TEST(Dispatch, RoutesExactNamesOnly) {
  // The near misses cover both steps of route. "Environment" and "mcp_opem" have the length of a
  // real name and fail on the comparison; "locals" has six characters and is compared with
  // "update"; "loca", "api " and the empty name have lengths that no case handles.
  const std::pair<const char*, std::optional<Command>> cases[] = {
      {"api", Command::Api},
      {"local", Command::Local},
      {"update", Command::Update},
      {"mcp_open", Command::McpOpen},
      {"external", Command::External},
      {"can_resume", Command::CanResume},
      {"mcp_control", Command::McpControl},
      {"environment", Command::Environment},
      {"clipboard_text", Command::ClipboardText},
      {"clipboard_image", Command::ClipboardImage},
      {"clipboard_imagE", std::nullopt},
      {"clipboard_Text", std::nullopt},
      {"Environment", std::nullopt},
      {"LOCAL", std::nullopt},
      {"loca", std::nullopt},
      {"locals", std::nullopt},
      {"mcp_opem", std::nullopt},
      {"environmenT", std::nullopt},
      {"", std::nullopt},
      {"api ", std::nullopt},
      {"plugin:event|listen", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(route(name), expected) << name;
}

// Fills in only what decoding reads. No app is set, so such an invoke suits the decoders but not
// dispatch_command, which goes through invoke.app. With bytes set, the call stands for one whose
// payload was raw bytes, and looking up a key then gives its own message instead of the one for a
// missing key.
desktop::Invoke call(std::string cmd, json args, bool bytes = false) {
  desktop::Invoke invoke;
  invoke.cmd = std::move(cmd);
  invoke.args = std::move(args);
  invoke.bytes = bytes;
  return invoke;
}

// Reduces results of different types to one string, so that successes and failures fit in the same
// table. The decoded value is dropped; ApiRequestForms looks at values.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string("<ok>") : result.error();
}

// Several cases also fix the order of checks. The bad `id` for mcp_control comes without a
// command, and the 70000 minutes come without an events channel, yet in both only the first
// problem is reported.
TEST(Dispatch, ArgumentDecodingTexts) {
  const std::string uuid = "0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10";
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // Each got is computed while this table is being initialised, so all decoders have run before
  // the first comparison. In the JSON literals, a braced list made up of pairs that start with a
  // string becomes an object; the array form of a request is therefore spelled out with
  // json::array.
  const Case cases[] = {
      {"local without command", error_of(decode_local(call("local", json::object()))),
       "invalid args `command` for command `local`: command local missing required key command"},
      {"local bytes", error_of(decode_local(call("local", json::object(), true))),
       "invalid args `command` for command `local`: command local expected a value for key command but the IPC "
       "call used a bytes payload"},
      {"local string", error_of(decode_local(call("local", {{"command", "tree"}}))),
       "invalid args `command` for command `local`: invalid type: string \"tree\", expected internally tagged "
       "enum Command"},
      {"local ok", error_of(decode_local(call("local", {{"command", {{"kind", "tree"}, {"id", "x"}}}}))), "<ok>"},
      {"local field", error_of(decode_local(call("local", {{"command", {{"kind", "tree"}}}}))),
       "invalid args `command` for command `local`: missing field `id`"},
      {"update missing install", error_of(decode_update(call("update", json::object()))),
       "invalid args `install` for command `update`: command update missing required key install"},
      {"update install text", error_of(decode_update(call("update", {{"install", "yes"}}))),
       "invalid args `install` for command `update`: invalid type: string \"yes\", expected a boolean"},
      {"update optional keys", error_of(decode_update(call("update", {{"install", false}}))), "<ok>"},
      {"update locale number", error_of(decode_update(call("update", {{"install", false}, {"locale", 5}}))),
       "invalid args `locale` for command `update`: invalid type: integer `5`, expected a string"},
      {"can_resume null profile", error_of(decode_can_resume(call("can_resume", {{"profile", nullptr}}))), "<ok>"},
      {"can_resume missing profile", error_of(decode_can_resume(call("can_resume", json::object()))),
       "invalid args `profile` for command `can_resume`: command can_resume missing required key profile"},
      {"mcp_control bad uuid", error_of(decode_mcp_control(call("mcp_control", {{"id", "nope"}}))),
       "invalid args `id` for command `mcp_control`: UUID parsing failed: invalid UUID `nope`"},
      {"mcp_control kind", error_of(decode_mcp_control(call("mcp_control", {{"id", uuid}, {"command", {{"kind", "go"}}}}))),
       "invalid args `command` for command `mcp_control`: unknown variant `go`, expected one of `stop`, `probe`, "
       "`pending`, `reply`"},
      {"mcp_control ok", error_of(decode_mcp_control(call("mcp_control", {{"id", uuid}, {"command", {{"kind", "stop"}}}}))),
       "<ok>"},
      {"mcp_open minutes", error_of(decode_mcp_open(call("mcp_open", {{"id", uuid}, {"minutes", 70000}}))),
       "invalid args `minutes` for command `mcp_open`: invalid value: integer `70000`, expected u16"},
      {"mcp_open channel", error_of(decode_mcp_open(call("mcp_open", {{"id", uuid}, {"minutes", 5}, {"events", 3}}))),
       "invalid args `events` for command `mcp_open`: invalid channel value `3`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"api request", error_of(decode_api(call("api", {{"request", 1}}))),
       "invalid args `request` for command `api`: invalid type: integer `1`, expected struct Request"},
      {"api seven elements", error_of(decode_api(call("api", {{"request", json::array({"GET", "/a", nullptr, nullptr, nullptr, nullptr, nullptr})}}))),
       "invalid args `request` for command `api`: invalid length 7, expected struct Request with 8 elements"},
      {"api unknown member", error_of(decode_api(call("api", {{"request", {{"method", "GET"}, {"path", "/a"}, {"x", 1}}}}))),
       "invalid args `request` for command `api`: unknown field `x`, expected one of `method`, `path`, `account`, "
       "`body`, `file`, `path64`, `sourceExtension`, `visibility`"},
      {"api no path", error_of(decode_api(call("api", {{"request", {{"method", "GET"}}}}))),
       "invalid args `request` for command `api`: missing field `path`"},
      {"api account", error_of(decode_api(call("api", {{"request", {{"method", "GET"}, {"path", "/a"}, {"account", "x"}}}}))),
       "invalid args `request` for command `api`: UUID parsing failed: invalid UUID `x`"},
      {"api visibility", error_of(decode_api(call("api", {{"request", json::array({"PUT", "/a", nullptr, nullptr, "", "", nullptr, -1})}}))),
       "invalid args `request` for command `api`: invalid value: integer `-1`, expected u64"},
      {"api posted type", error_of(decode_api_call(call("api", {{"request", {{"method", "PUT"}, {"path", "/a"}}}, {"posted", 1}}))),
       "invalid args `posted` for command `api`: invalid type: integer `1`, expected a string"},
      {"api posted upper case", error_of(decode_api_call(call("api", {{"request", {{"method", "PUT"}, {"path", "/a"}}}, {"posted", "6D1F0E2A-9C3B-4A5D-8E7F-1A2B3C4D5E6F"}}))),
       "invalid args `posted` for command `api`: UUID parsing failed: invalid UUID `6D1F0E2A-9C3B-4A5D-8E7F-1A2B3C4D5E6F`"},
      {"api posted with file", error_of(decode_api_call(call("api", {{"request", {{"method", "PUT"}, {"path", "/a"}, {"file", "aGk="}}}, {"posted", "6d1f0e2a-9c3b-4a5d-8e7f-1a2b3c4d5e6f"}}))),
       "invalid args `posted` for command `api`: given with `file`"},
      {"api call request", error_of(decode_api_call(call("api", {{"request", 1}, {"posted", "6d1f0e2a-9c3b-4a5d-8e7f-1a2b3c4d5e6f"}}))),
       "invalid args `request` for command `api`: invalid type: integer `1`, expected struct Request"},
      {"external url", error_of(decode_external(call("external", {{"url", nullptr}}))),
       "invalid args `url` for command `external`: invalid type: null, expected a string"},
  };
  // EXPECT rather than ASSERT, so one changed text does not hide the others; the case name tells
  // which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Dispatch, ApiRequestForms) {
  // Fills all eight places with a different value each, so two swapped positions would show. The
  // literal 4 is stored as a signed number, so it takes the signed half of the visibility check,
  // the same one that refuses -1 in the table above.
  const std::string upper = "0B5C7E7E-4A43-4F6E-9A65-3B0C6A2F1D10";
  auto array = decode_api(call("api", {{"request", json::array({"PUT", "/projects/p/assets/a", upper, {{"k", 1}}, "aGk=",
                                                                 "cA==", "heic", 4})}}));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->method, "PUT");
  EXPECT_EQ(array->path, "/projects/p/assets/a");
  // The account went in as upper case, so this proves that the decoder stores the lower-case form.
  EXPECT_EQ(array->account, "0b5c7e7e-4a43-4f6e-9a65-3b0c6a2f1d10");
  EXPECT_EQ(array->body, (json{{"k", 1}}));
  EXPECT_EQ(array->file, "aGk=");
  EXPECT_EQ(array->path64, "cA==");
  EXPECT_EQ(array->source_extension, "heic");
  EXPECT_EQ(array->visibility, 4u);
  // body and file are sent as null while account is left out; the checks below expect both ways to
  // end in an empty member.
  auto object = decode_api(call("api", {{"request", {{"method", "GET"}, {"path", "/a"}, {"body", nullptr}, {"file", nullptr}}}}));
  ASSERT_TRUE(object) << object.error();
  EXPECT_FALSE(object->body);
  EXPECT_FALSE(object->file);
  EXPECT_FALSE(object->account);
  const std::string ticket = "6d1f0e2a-9c3b-4a5d-8e7f-1a2b3c4d5e6f";
  // A ticket may go together with path64; only `file` excludes it.
  auto posted = decode_api_call(call("api", {{"request", {{"method", "PUT"}, {"path", "/a"}, {"path64", "cA=="}}}, {"posted", ticket}}));
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(posted->posted, ticket);
  EXPECT_EQ(posted->request.path64, "cA==");
  // Decoding leaves the ticket beside the request. The request's own posted member is filled only
  // when dispatch_command takes the body, so it must still be empty here.
  EXPECT_FALSE(posted->request.posted);
  auto plain = decode_api_call(call("api", {{"request", {{"method", "GET"}, {"path", "/a"}}}}));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->posted);
}

TEST(Dispatch, EnvironmentAnswer) {
  // Comparing the dumped text works because nlohmann::json writes object keys in sorted order,
  // whatever order they were set in. The version is written out, so raising kVersion means
  // changing both texts here.
  EXPECT_EQ(environment(cloud::Remote{}, false).dump(),
            R"({"api":null,"platform":"linux","updates":false,"version":"0.1.3"})");
  EXPECT_EQ(environment(cloud::Remote{"https://cloud.example"}, true).dump(),
            R"({"api":"https://cloud.example","platform":"linux","updates":true,"version":"0.1.3"})");
}

TEST(Dispatch, ExternalRefusesBeforeOpening) {
  // The list mixes other schemes, web addresses with a user or password part, text that is no
  // address, and one with no host. Each must be stopped by external_target: an address that got
  // through would make this test call the system's opener.
  for (const char* url : {"mailto:a@b.c", "file:///etc/passwd", "ftp://x.org/", "https://user@x.org/",
                          "https://:pw@x.org/", "not a url", "javascript:alert(1)", "http://"}) {
    auto result = external(url);
    // ASSERT leaves the test at once, which matters because calling error() on a result that holds
    // a value is undefined.
    ASSERT_FALSE(result) << url;
    // The exact text tells the two failures apart: "unsupported" would mean that the address had
    // passed the check and the opener was tried.
    EXPECT_EQ(result.error(), "invalid_url") << url;
  }
}

}  // namespace
}  // namespace shell
