/*
 * Runs the request handler against a canned application answer and compares what the client would
 * get, as well as what was sent to the application. handle() drives one coroutine to its end on a
 * private io_context, so the tests need no server, thread or pipe.
 */
#include "mcp/handler.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace mcp {
namespace {

using nlohmann::json;

// One call the handler made to the application, recorded so that a test can also prove that none
// was made.
struct Forwarded {
  std::string method;
  json params;
};

// Runs one request against a forward that answers `answer` and records what it was sent.
RpcResult handle(const std::string& method, json params, json answer, std::vector<Forwarded>* seen = nullptr) {
  asio::io_context io;
  // Captures by reference, which holds because io.run() finishes the coroutine before handle()
  // returns.
  Forward forward = [&](std::string m, json p) -> asio::awaitable<json> {
    if (seen) seen->push_back({m, p});
    co_return answer;
  };
  // A default RpcResult would be a success holding null, so this starts as an error that no
  // expected value matches.
  RpcResult out = std::unexpected(RpcError{0, "not run"});
  asio::co_spawn(io, bridge_handle_request(method, std::move(params), forward),
                 [&](std::exception_ptr, RpcResult result) { out = std::move(result); });
  io.run();
  return out;
}

// Folds both outcomes into one string, so a table needs a single column: {} for an empty result,
// or "-32601 prompts/list" for an error with its code and message.
std::string shown(const RpcResult& result) {
  return result ? result->dump() : std::to_string(result.error().code) + " " + result.error().message;
}

// ping succeeds on the boolean ready alone; text, an error answer or an array all give the same
// -32603. Each case must cost exactly one _tools call with empty params.
TEST(Handler, Ping) {
  struct Case {
    json answer;
    std::string want;
  } cases[] = {
      {{{"ready", true}}, "{}"},
      {{{"ready", true}, {"writable", true}}, "{}"},
      {{{"ready", false}}, "-32603 Quillfen connection unavailable"},
      {{{"ready", "true"}}, "-32603 Quillfen connection unavailable"},
      {{{"error", "busy"}}, "-32603 Quillfen connection unavailable"},
      {json::array({true}), "-32603 Quillfen connection unavailable"},
  };
  for (const auto& c : cases) {
    std::vector<Forwarded> seen;
    EXPECT_EQ(shown(handle("ping", json::object(), c.answer, &seen)), c.want) << c.answer.dump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "_tools");
    EXPECT_EQ(seen[0].params, json::object());
  }
}

// Being unready yields an empty list, not an error. With ready true the count is 4, or 7 if
// writable is also the boolean true; {"ready": "true", "writable": true} gives 0, because writable
// is ignored until ready holds.
TEST(Handler, ToolsListFollowsReadiness) {
  struct Case {
    json answer;
    std::size_t tools;
  } cases[] = {
      {{{"ready", true}}, 4},
      {{{"ready", true}, {"writable", true}}, 7},
      {{{"ready", true}, {"writable", "true"}}, 4},
      {{{"ready", "true"}, {"writable", true}}, 0},
      {{{"ready", 1}, {"writable", true}}, 0},
      {{{"error", "busy"}}, 0},
      {{{"error", "unavailable"}}, 0},
      {"ready", 0},
  };
  for (const auto& c : cases) {
    auto result = handle("tools/list", json::object(), c.answer);
    ASSERT_TRUE(result) << c.answer.dump();
    EXPECT_EQ((*result)["tools"].size(), c.tools) << c.answer.dump();
    EXPECT_FALSE(result->contains("nextCursor"));
  }
}

// Both cursors are refused before the forward, as the empty seen list shows; params that hold only
// _meta are let through.
TEST(Handler, ToolsListRefusesACursorWithoutForwarding) {
  std::vector<Forwarded> seen;
  EXPECT_EQ(shown(handle("tools/list", {{"cursor", ""}}, {{"ready", true}}, &seen)), "-32602 Unexpected cursor");
  EXPECT_EQ(shown(handle("tools/list", {{"cursor", "x"}}, {{"ready", true}}, &seen)), "-32602 Unexpected cursor");
  EXPECT_TRUE(seen.empty());
  auto served = handle("tools/list", {{"_meta", json::object()}}, {{"ready", true}});
  ASSERT_TRUE(served);
  EXPECT_EQ((*served)["tools"].size(), 4u);
}

// Names are matched exactly, including case, and arguments go on as sent, so {"bogus": 1} reaches
// the application. A missing arguments member becomes {}. The write tool costs a single call,
// without a _tools query before it.
TEST(Handler, ToolsCallChecksTheNameOnly) {
  struct Case {
    const char* name;
    json params;
    std::string forwarded;  // "" when nothing is forwarded
    json arguments;
  } cases[] = {
      {"known tool", {{"name", "quillfen_read"}, {"arguments", {{"path", "a.md"}}}}, "quillfen_read", {{"path", "a.md"}}},
      {"no arguments", {{"name", "quillfen_status"}}, "quillfen_status", json::object()},
      {"write tool, arguments unchecked", {{"name", "quillfen_replace"}, {"arguments", {{"bogus", 1}}}},
       "quillfen_replace", {{"bogus", 1}}},
      {"letter case", {{"name", "Quillfen_read"}}, "", nullptr},
      {"internal method", {{"name", "_tools"}}, "", nullptr},
      {"other name", {{"name", "read_file"}}, "", nullptr},
      {"name not text", {{"name", 7}}, "", nullptr},
      {"no name", json::object(), "", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<Forwarded> seen;
    auto result = handle("tools/call", c.params, {{"ok", true}}, &seen);
    if (c.forwarded.empty()) {
      EXPECT_EQ(shown(result), "-32602 Unknown Quillfen tool") << c.name;
      EXPECT_TRUE(seen.empty()) << c.name;
    } else {
      ASSERT_EQ(seen.size(), 1u) << c.name;
      EXPECT_EQ(seen[0].method, c.forwarded) << c.name;
      EXPECT_EQ(seen[0].params, c.arguments) << c.name;
    }
  }
}

// The presence of error decides isError, so even a null value sets it. The text is the answer
// dumped again, which sorts keys at every depth: [1,{"b":2,"a":1}] becomes [1,{"a":1,"b":2}].
// Anything but an object goes out as text only.
TEST(Handler, ToolResultsFromAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    std::string text;
    bool error;
    bool structured;
  } cases[] = {
      {"object, members sorted", R"({"text":"b","path":"a"})", R"({"path":"a","text":"b"})", false, true},
      {"error member", R"({"error":"stale_version"})", R"({"error":"stale_version"})", true, true},
      {"error null", R"({"error":null})", R"({"error":null})", true, true},
      {"bridge busy", R"({"error":"busy"})", R"({"error":"busy"})", true, true},
      {"array", R"([1,{"b":2,"a":1}])", R"([1,{"a":1,"b":2}])", false, false},
      {"text", R"("plain")", R"("plain")", false, false},
      {"null", "null", "null", false, false},
      {"number", "12", "12", false, false},
  };
  for (const auto& c : cases) {
    auto result = handle("tools/call", {{"name", "quillfen_list"}}, json::parse(c.answer));
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ((*result)["content"], json::array({{{"type", "text"}, {"text", c.text}}})) << c.name;
    EXPECT_EQ((*result)["isError"], c.error) << c.name;
    EXPECT_EQ(result->contains("structuredContent"), c.structured) << c.name;
    if (c.structured) {
      EXPECT_EQ((*result)["structuredContent"], json::parse(c.answer)) << c.name;
    }
  }
}

TEST(Handler, OtherMethodsAreNotFound) {
  for (const char* method : {"prompts/list", "resources/read", "completion/complete", "logging/setLevel"}) {
    EXPECT_EQ(shown(handle(method, json::object(), {{"ready", true}})), std::string("-32601 ") + method);
  }
}

// Unknown versions, newer or older than the known ones, and values that are not text, such as
// 20250618 as a number, all fall back to 2025-11-25.
TEST(ServerInfo, NegotiationAndContents) {
  struct Case {
    json requested;
    const char* spoken;
  } cases[] = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2024-11-05"}, {"2026-07-28", "2025-11-25"}, {"2024-10-07", "2025-11-25"},
      {nullptr, "2025-11-25"},      {20250618, "2025-11-25"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_info(c.requested)["protocolVersion"], c.spoken) << c.requested.dump();
  auto info = server_info("2025-06-18");
  EXPECT_EQ(info["capabilities"].dump(), R"({"tools":{}})");
  EXPECT_EQ(info["serverInfo"].dump(), R"({"name":"quillfen","version":"0.1.0"})");
  // An edit that changes the length of kInstructions must update both counts.
  EXPECT_EQ(info["instructions"].get<std::string>().size(), 424u);
  EXPECT_EQ(std::strlen(kInstructions), 424u);
}

}  // namespace
}  // namespace mcp
