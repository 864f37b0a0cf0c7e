/*
 * Relays MCP requests read from standard input to the running application and writes the answers
 * to standard output. run_bridge starts one coroutine on a one-thread loop; bridge_main decodes
 * the endpoint from the environment and hands serve_stdio a dispatcher, which passes each request
 * to bridge_handle_request with forward_call as its way to the application. The forwards share one
 * BridgeServer, whose permit count needs no lock because a single thread runs the loop.
 */
#include "native/mcp/protocol/bridge.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "folder/storage/utf8.h"
#include "mcp/server.h"

namespace mcp::protocol {

namespace {

json own_answer(const char* code) { return json{{"error", code}}; }

bool cancelled(asio::cancellation_state state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

asio::awaitable<json> forward_call(std::shared_ptr<BridgeServer> server, std::string method, json params) {
  if (server->permits == 0) co_return own_answer("busy");
  --server->permits;
  // Gives the permit back however the coroutine ends, even if it is destroyed while suspended; the
  // server parameter lives in the coroutine frame and so outlives this reference.
  struct Permit {
    BridgeServer& server;
    ~Permit() { ++server.permits; }
  } permit{*server};
  // Checked before the call, so an already cancelled request never contacts the application.
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return own_answer("cancelled");
  auto answer = co_await call_endpoint(server->endpoint, std::move(method), std::move(params), server->limits);
  // A cancellation that arrived with the answer still wins.
  if (cancelled(co_await asio::this_coro::cancellation_state)) co_return own_answer("cancelled");
  if (!answer) co_return own_answer("unavailable");
  co_return std::move(*answer);
}

asio::awaitable<std::expected<void, std::string>> bridge_main() {
  const char* value = std::getenv("QUILLFEN_MCP");
  if (!value) co_return std::unexpected("QUILLFEN_MCP is not set");
  if (!storage::valid_utf8(value)) co_return std::unexpected("QUILLFEN_MCP is not valid Unicode");
  auto endpoint = read_endpoint(value);
  if (!endpoint) co_return std::unexpected(endpoint.error());
  auto server = std::make_shared<BridgeServer>();
  server->endpoint = std::move(*endpoint);
  Forward forward = [server](std::string method, json params) {
    return forward_call(server, std::move(method), std::move(params));
  };
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  Dispatch dispatch = [forward](std::string method, json params) {
    return bridge_handle_request(std::move(method), std::move(params), forward);
  };
  int code = co_await serve_stdio(STDIN_FILENO, STDOUT_FILENO, std::move(dispatch));
  if (code != 0) co_return std::unexpected("the MCP session failed");
  co_return std::expected<void, std::string>{};
}

int run_bridge() {
  // A client that goes away mid-answer gives EPIPE, which ends the session; not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Stays 1 unless the completion handler sees bridge_main end without an exception and with a
  // value.
  int code = 1;
  try {
    asio::io_context io(1);
    asio::co_spawn(io, bridge_main(), [&](std::exception_ptr error, std::expected<void, std::string> result) {
      code = !error && result ? 0 : 1;
      // Forwards still in flight are abandoned with the session.
      io.stop();
    });
    io.run();
  } catch (...) {
    return 1;
  }
  return code;
}

}  // namespace mcp::protocol
