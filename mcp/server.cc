/*
 * Reads newline-separated JSON from one descriptor, answers initialize itself and hands ping,
 * tools/list and tools/call to the dispatch function. serve_stdio cuts the bytes into lines,
 * Session::line checks each message, and request starts one coroutine per call, so answers may
 * leave in another order than the requests came. The running map ties a call to its progress
 * messages and its cancellation, and the outbox puts all output in one queue. Nothing here is
 * locked, so reading, calls and writing must share one thread or strand.
 */
#include "mcp/server.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "desktop/json_text.h"

namespace mcp {

using nlohmann::json;
// Makes an awaited operation return its error as a value instead of throwing it, so the end of
// input and a failed write are handled as plain cases.
constexpr auto as_tuple = asio::experimental::as_tuple(asio::use_awaitable);

namespace {

// A client that stops waiting after its own timeout (the SDK's default is 60 s) keeps waiting
// while progress arrives, and a change in review may take up to 110 s.
std::chrono::milliseconds progress_interval() {
#if defined(QUILLFEN_TESTING)
  if (const char* ms = std::getenv("QUILLFEN_TEST_PROGRESS_MS")) return std::chrono::milliseconds(std::atoi(ms));
#endif
  return std::chrono::seconds(15);
}

// State shared by the reader, the calls and the writer. Each coroutine started here holds a
// shared_ptr to it, so it can outlive serve_stdio while a call is still running.
struct Session : std::enable_shared_from_this<Session> {
  // The duplicates are owned and closed here, which leaves the caller's own descriptors open.
  Session(asio::any_io_executor ex, int in_fd, int out_fd, Dispatch dispatch)
      : in(ex, ::dup(in_fd)), out(ex, ::dup(out_fd)), dispatch(std::move(dispatch)) {}

  asio::posix::stream_descriptor in, out;
  Dispatch dispatch;
  bool initialized = false;
  int code = -1;  // set when the session must end before the input does
  // Requests in flight by the JSON text of their id; a cancel drops the entry so no response
  // follows.
  std::map<std::string, std::shared_ptr<asio::cancellation_signal>> running;
  std::deque<std::string> outbox;
  bool writing = false;

  // The first exit code wins. Cancelling the input wakes a read in progress, so serve_stdio
  // notices the code without waiting for more data.
  void end(int exit_code) {
    if (code < 0) code = exit_code;
    asio::error_code ignored;
    in.cancel(ignored);
  }

  // Queues one whole line; lines leave one at a time, in order.
  void send(const json& message) {
    outbox.push_back(message.dump() + "\n");
    if (writing) return;
    writing = true;
    asio::co_spawn(out.get_executor(), drain(shared_from_this()), asio::detached);
  }

  static asio::awaitable<void> drain(std::shared_ptr<Session> self) {
    while (!self->outbox.empty()) {
      // The buffer refers to the front element, which must stay until the write completes; pushing
      // at the back of a deque meanwhile does not move it.
      auto [error, n] = co_await asio::async_write(self->out, asio::buffer(self->outbox.front()), as_tuple);
      if (error) {
        // The client stopped reading (EPIPE): nobody is left to serve.
        self->outbox.clear();
        self->end(1);
        break;
      }
      self->outbox.pop_front();
    }
    self->writing = false;
  }

  void respond(const json& id, RpcResult result) {
    json message = {{"jsonrpc", "2.0"}, {"id", id}};
    if (result) {
      message["result"] = std::move(*result);
    } else {
      message["error"] = {{"code", result.error().code}, {"message", result.error().message}};
    }
    send(message);
  }

  void refuse(const json& id, int code, std::string message) { respond(id, std::unexpected(RpcError{code, std::move(message)})); }

  static asio::awaitable<void> run(std::shared_ptr<Session> self, json id, std::string key, std::string method,
                                   json params, std::shared_ptr<asio::cancellation_signal> signal) {
    RpcResult result = co_await self->dispatch(std::move(method), std::move(params));
    auto it = self->running.find(key);
    // The signal is compared as well as the key: after a cancel the client may reuse the id, and
    // the old call must not answer for the new one.
    if (it == self->running.end() || it->second != signal) co_return;  // cancelled: no response
    self->running.erase(it);
    self->respond(id, std::move(result));
  }

  void request(const json& id, const std::string& method, json params) {
    // Until initialize arrives, any other request ends the session with code 1 and gets no answer.
    if (!initialized) {
      if (method != "initialize") return end(1);
      initialized = true;
      json requested = params.is_object() && params.contains("protocolVersion") ? params["protocolVersion"] : json();
      return respond(id, server_info(requested));
    }
    if (method == "initialize") return refuse(id, -32600, "Already initialized");
    if (method != "ping" && method != "tools/list" && method != "tools/call") return refuse(id, -32601, method);
    // The dumped text keeps the ids 1 and "1" apart.
    std::string key = id.dump();
    auto signal = std::make_shared<asio::cancellation_signal>();
    // Entered before the coroutine starts, so that run finds its entry however soon it finishes.
    running[key] = signal;
    // Stays null, and so starts no progress messages, unless a tools/call carries a text or
    // integer token.
    json token;
    if (method == "tools/call" && params.is_object()) {
      auto meta = params.find("_meta");
      if (meta != params.end() && meta->is_object()) {
        auto found = meta->find("progressToken");
        if (found != meta->end() && (found->is_string() || found->is_number_integer())) token = *found;
      }
    }
    asio::co_spawn(in.get_executor(), run(shared_from_this(), id, key, method, std::move(params), signal),
                   asio::bind_cancellation_slot(signal->slot(), asio::detached));
    if (!token.is_null()) asio::co_spawn(in.get_executor(), progress(shared_from_this(), key, signal, std::move(token)), asio::detached);
  }

  // Tells the client the call is alive until it ends, is cancelled, or the session ends.
  static asio::awaitable<void> progress(std::shared_ptr<Session> self, std::string key, std::shared_ptr<asio::cancellation_signal> signal,
                                        json token) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int count = 1;; ++count) {
      timer.expires_after(progress_interval());
      auto [error] = co_await timer.async_wait(as_tuple);
      // Looked up again after each wait, because the call may have ended meanwhile or its id may
      // now belong to another call.
      auto it = self->running.find(key);
      if (error || self->code >= 0 || it == self->running.end() || it->second != signal) co_return;
      self->send({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {{"progressToken", token}, {"progress", count}}}});
    }
  }

  void notification(const std::string& method, const json& params) {
    if (method != "notifications/cancelled" || !params.is_object() || !params.contains("requestId")) return;
    auto it = running.find(params["requestId"].dump());
    if (it == running.end()) return;
    // The entry goes before the signal fires, so a call that wakes at once already finds itself
    // cancelled; the local pointer keeps the signal alive during emit.
    auto signal = std::move(it->second);
    running.erase(it);
    signal->emit(asio::cancellation_type::terminal);
  }

  // Sorts one line into request, notification, client response or fault. A blank line is skipped
  // and a trailing CR dropped. Faults found before the id is read answer with a null id; later
  // ones use the id if it is text or a number. A batch array is refused as Invalid Request.
  void line(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return;
    // Parsed without recursion; a message nested deeper than a call may be is refused before
    // anything copies or writes it, which would recurse once per level.
    auto [message, too_deep] = desktop::parse_json(text, kMaxLineDepth);
    if (too_deep) return refuse(nullptr, -32600, "Invalid Request: nested too deeply");
    if (message.is_discarded()) return refuse(nullptr, -32700, "Parse error");
    if (!message.is_object()) return refuse(nullptr, -32600, "Invalid Request");
    auto id = message.find("id");
    bool has_id = id != message.end();
    bool good_id = has_id && (id->is_string() || id->is_number());
    auto method = message.find("method");
    if (method == message.end()) {
      // A response from the client: this server asks nothing, so there is nothing to match.
      if (message.contains("result") || message.contains("error")) return;
      return refuse(good_id ? *id : json(nullptr), -32600, "Invalid Request");
    }
    auto params = message.find("params");
    bool good_params = params == message.end() || params->is_object() || params->is_array();
    if (message.value("jsonrpc", json()) != "2.0" || !method->is_string() || !good_params || (has_id && !good_id)) {
      return refuse(good_id ? *id : json(nullptr), -32600, "Invalid Request");
    }
    json args = params == message.end() ? json::object() : *params;
    if (has_id) return request(*id, method->get<std::string>(), std::move(args));
    notification(method->get<std::string>(), args);
  }
};

}  // namespace

asio::awaitable<int> serve_stdio(int in_fd, int out_fd, Dispatch dispatch) {
  auto session = std::make_shared<Session>(co_await asio::this_coro::executor, in_fd, out_fd, std::move(dispatch));
  std::string pending;
  bool skipping = false;  // inside a line over the limit: dropped as it arrives, never held
  std::string chunk(64 * 1024, '\0');
  while (session->code < 0) {
    auto [error, n] = co_await session->in.async_read_some(asio::buffer(chunk), as_tuple);
    if (error || session->code >= 0) break;
    std::string_view data(chunk.data(), n);
    while (!data.empty() && session->code < 0) {
      // One read may hold several lines or part of one: "a\nb" handles a now and keeps b in
      // pending for the next read.
      auto newline = data.find('\n');
      std::string_view part = data.substr(0, newline);
      data = newline == std::string_view::npos ? std::string_view() : data.substr(newline + 1);
      // Counts the line without its newline, so exactly 1048576 bytes still pass and one more
      // starts skipping.
      if (!skipping && pending.size() + part.size() > kMaxLine) {
        pending.clear();
        skipping = true;
      }
      if (!skipping) pending.append(part);
      if (newline == std::string_view::npos) break;
      if (skipping) {
        // The newline ends the oversized line: it is refused once, and the next line is read
        // normally.
        skipping = false;
        session->refuse(nullptr, -32700, "Parse error: line over 1048576 bytes");
        continue;
      }
      std::string text;
      text.swap(pending);
      session->line(text);
    }
  }
  // A code set by the session takes precedence over the end of input.
  co_return session->code >= 0 ? session->code : session->initialized ? 0 : 1;
}

}  // namespace mcp
