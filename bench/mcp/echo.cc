// The floor of an agent call: `call_endpoint` against a listener with a link's server
// configuration that echoes each request frame back, a fresh connection and handshake per call.
// Prints {"calls":N,"p50":ms,"p99":ms} on standard output.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "native/mcp/call.h"
#include "native/mcp/tls.h"

namespace {

using asio::ip::tcp;
constexpr auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// Serves one connection: handshake, one frame in, the same body out. The socket and the shared
// context are taken by value because the coroutine is detached and runs on after serve() has gone
// back to accepting.
asio::awaitable<void> echo(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls) {
  socket.set_option(tcp::no_delay(true));
  mcp::TlsStream stream(std::move(socket), *tls);
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple);
  if (error) co_return;
  auto body = co_await mcp::read_frame(stream);
  if (!body) co_return;
  auto frame = mcp::encode_frame(*body);
  co_await asio::async_write(stream, asio::buffer(*frame), as_tuple);
  asio::error_code ignored;
  // Closes only the sending half, once the frame is written. An error here doesn't matter: the
  // client may already have gone.
  stream.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
}

// Accepts until the acceptor reports an error. The acceptor is held by reference, so main's must
// outlive this coroutine.
asio::awaitable<void> serve(tcp::acceptor& acceptor, std::shared_ptr<asio::ssl::context> tls) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(as_tuple);
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), echo(std::move(socket), tls), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  auto tls = mcp::make_server_tls(std::chrono::minutes(15));
  if (!tls) return 1;
  asio::io_context server_io(1);
  // Port 0 lets the system pick a free one, which is read back for the endpoint below.
  tcp::acceptor acceptor(server_io, {asio::ip::address_v4::loopback(), 0});
  mcp::Endpoint endpoint{acceptor.local_endpoint().port(), mcp::encode_base64url(tls->cert_der),
                         mcp::encode_base64url(std::string(32, 'k'))};
  asio::co_spawn(server_io, serve(acceptor, tls->context), asio::detached);
  // The server gets its own thread and io_context, so the two sides of a call don't wait for each
  // other in one event loop.
  std::thread server([&] { server_io.run(); });

  asio::io_context io(1);
  std::vector<double> times;
  int failures = 0;
  // The coroutine reaches its captures through this lambda object, so the lambda has to be a named
  // local that lives until io.run() returns.
  auto client = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < calls + 50; ++i) {  // the first 50 warm up
      auto start = std::chrono::steady_clock::now();
      auto answer = co_await mcp::call_endpoint(endpoint, "quillfen_list", mcp::json::object());
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      // Failures count in the warm-up too, and a failed call after it still adds its time.
      if (!answer) ++failures;
      if (i >= 50) times.push_back(ms);
    }
  };
  asio::co_spawn(io, client(), asio::detached);
  io.run();
  // serve() is still waiting for a connection, so run() would not return by itself and join()
  // would hang without this stop.
  server_io.stop();
  server.join();
  std::sort(times.begin(), times.end());
  // Rounds the rank down to an index in the sorted times: with 1000 samples, 0.99 * 999 = 989.01
  // reads times[989].
  auto at = [&](double q) { return times[static_cast<std::size_t>(q * (times.size() - 1))]; };
  std::printf("{\"calls\":%zu,\"failures\":%d,\"p50\":%.3f,\"p99\":%.3f}\n", times.size(), failures, at(0.5), at(0.99));
  return failures == 0 ? 0 : 1;
}
