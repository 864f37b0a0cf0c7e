#pragma once
// The one HTTP client of the cloud calls and the update: a libcurl multi handle driven by a
// thread of its own, so a transfer never holds a worker. Connections, TLS sessions and the CA
// store are shared by every transfer (a fresh handle costs a full handshake and a CA load).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

struct HttpOptions {
  std::string user_agent;
  long connect_timeout_ms = 8'000;
  long total_timeout_ms = 70'000;
  // A PEM file that is the only trust root; empty: the system's roots.
  std::string ca_file;
};

struct HttpRequest {
  std::string method;  // GET, PUT, POST, PATCH or DELETE
  std::string url;
  std::vector<std::string> headers;  // "Name: value", each value already checked
  std::optional<std::string> body;
  // Answers larger than this, declared or received, end the transfer as too large.
  std::uint64_t cap = 0;
  // Follows redirects, to https addresses only (downloads); cloud calls follow none.
  bool follow_redirects = false;
  // Receives the body as it arrives instead of keeping it; false ends the transfer.
  std::function<bool(std::string_view)> sink;
};

struct HttpResponse {
  enum class Failure { none, network, too_large, aborted };
  Failure failure = Failure::none;
  long status = 0;
  bool headers_done = false;  // the final status line and its headers arrived
  std::optional<std::string> content_type;
  std::string body;  // empty when a sink took it
  std::string detail;  // libcurl's reason, for logs and tests
};

class HttpClient {
 public:
  using Done = std::function<void(HttpResponse)>;
  // Null when libcurl cannot be set up. The last holder may let go on the client's own thread
  // (a finished transfer's callback can hold it): the client then ends on a thread of its own.
  static std::shared_ptr<HttpClient> create(HttpOptions options);
  virtual ~HttpClient() = default;
  virtual bool on_own_thread() const = 0;
  // Starts a transfer; `done` runs on the client's thread when it ends, so it must hand any
  // real work elsewhere.
  virtual void send(HttpRequest request, Done done) = 0;
  const HttpOptions& options() const { return options_; }

 protected:
  explicit HttpClient(HttpOptions options) : options_(std::move(options)) {}
  HttpOptions options_;
};

// True when the text may stand as a header value: visible ASCII, space or tab only. libcurl
// sends CR and LF inside a value as they are, which would let a value add headers.
bool header_value_ok(std::string_view value);

}  // namespace cloud
