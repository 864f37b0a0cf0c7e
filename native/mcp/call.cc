/*
 * Carries one request to a link's loopback port over TLS and brings back one JSON reply.
 * `call_endpoint` prepares the TLS settings and the frame before it opens a connection, then races
 * two stages against timers: `send_call` connects, handshakes and writes, and `read_frame` reads
 * the reply. Both stages use the one stream that `call_endpoint` owns, so the order between them
 * is fixed. Failures come back as text in `std::expected`.
 */
#include "native/mcp/call.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "desktop/json_text.h"
#include "native/mcp/tls.h"

namespace mcp {

using namespace asio::experimental::awaitable_operators;
using asio::use_awaitable;

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(use_awaitable);
}

// A short read completes with an error, so `n` and `m` need no check of their own.
asio::awaitable<std::expected<std::string, std::string>> read_frame(TlsStream& stream) {
  constexpr auto as_tuple = asio::experimental::as_tuple(use_awaitable);
  unsigned char header[4];
  auto [error, n] = co_await asio::async_read(stream, asio::buffer(header), as_tuple);
  if (error) co_return std::unexpected("frame: " + error.message());
  // Checked before the body is allocated: a header of FF FF FF FF is refused here instead of
  // asking for 4 GiB.
  auto length = frame_length(header);
  if (!length) co_return std::unexpected(length.error());
  std::string body(*length, '\0');
  auto [body_error, m] = co_await asio::async_read(stream, asio::buffer(body), as_tuple);
  if (body_error) co_return std::unexpected("frame: " + body_error.message());
  co_return body;
}

namespace {

// Never throws: an operand of `||` that fails would leave the race to the timer.
asio::awaitable<std::expected<void, std::string>> send_call(TlsStream& stream, std::uint16_t port,
                                                            const std::string& frame) try {
  // Close-on-exec, so no process started meanwhile holds the connection open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) co_return std::unexpected("call: no socket");
  asio::error_code ec;
  // Once `assign` succeeds the stream's socket owns the descriptor and closes it; until then it is
  // ours, hence the `close` below.
  stream.next_layer().assign(asio::ip::tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    co_return std::unexpected("call: no socket");
  }
  co_await stream.next_layer().async_connect({asio::ip::address_v4::loopback(), port}, use_awaitable);
  stream.next_layer().set_option(asio::ip::tcp::no_delay(true));
  SSL* ssl = stream.native_handle();
  // Both names must be set before the handshake, which sends the first and checks the certificate
  // against the second.
  if (SSL_set_tlsext_host_name(ssl, kLinkHost) != 1 || SSL_set1_host(ssl, kLinkHost) != 1) {
    co_return std::unexpected("tls: server name not set");
  }
  co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
  co_await asio::async_write(stream, asio::buffer(frame), use_awaitable);
  co_return std::expected<void, std::string>{};
} catch (const std::exception& e) {
  // A returned error still completes the operand, so it wins the race with index 0 and the caller
  // sees it at once, not after the time limit.
  co_return std::unexpected(std::string("call: ") + e.what());
}

// The page's reply nests no deeper than a call may; anything deeper is not its answer.
std::expected<json, std::string> read_answer(std::string_view body) {
  // No duplicate slot is passed, so unlike `parse_strict` this does not refuse a repeated member.
  auto parsed = desktop::parse_json(body, kMaxDepth);
  if (parsed.too_deep) return std::unexpected("call: the answer is nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (parsed.value.is_discarded()) return std::unexpected("call: the answer is not JSON");
  return std::move(parsed.value);
}

}  // namespace

asio::awaitable<std::expected<json, std::string>> call_endpoint(const Endpoint& endpoint, std::string method,
                                                                json params, CallLimits limits) {
  auto tls = endpoint_tls_config(endpoint.cert);
  if (!tls) co_return std::unexpected(tls.error());
  // A request over the frame limit fails here, before any connection is opened.
  auto frame = encode_frame(encode_call({endpoint.key, std::move(method), std::move(params)}));
  if (!frame) co_return std::unexpected(frame.error());
  try {
    TlsStream stream(co_await asio::this_coro::executor, **tls);
    // Index 0 is the call and index 1 the timer. Connect, handshake and write share this one
    // limit, so a stalled handshake also ends as "no connection".
    auto sent = co_await (send_call(stream, endpoint.port, *frame) || sleep_for(limits.send));
    if (sent.index() != 0) co_return std::unexpected("call: no connection within the time limit");
    if (auto& ok = std::get<0>(sent); !ok) co_return std::unexpected(ok.error());
    // The answer gets a fresh timer: with the default limits a call may take 4 s + 124 s = 128 s
    // in all.
    auto answer = co_await (read_frame(stream) || sleep_for(limits.answer));
    if (answer.index() != 0) co_return std::unexpected("call: no answer within the time limit");
    auto& body = std::get<0>(answer);
    if (!body) co_return std::unexpected(body.error());
    co_return read_answer(*body);
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string("call: ") + e.what());
  }
}

}  // namespace mcp
