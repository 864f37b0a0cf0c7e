#pragma once
// What the cloud tests stand on: a loopback HTTPS stand-in of the cloud service (its own CA,
// made at start; every request recorded raw) and a private session bus with its own keyring
// daemon per test process.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/runtime.h"
#include "native/cloud/relay.h"
#include "native/cloud/remote.h"

namespace cloud::testing {

struct Received {
  std::string method;
  std::string target;                                        // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string raw_head;  // the request line and headers as sent
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  enum class Mode { normal, chunked, drop_mid_body, hang };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Mode mode = Mode::normal;
  std::optional<std::uint64_t> declared_length;  // sent instead of the body's length
  static Reply json(int status, std::string body);
};

class StandIn {
 public:
  using Handler = std::function<Reply(const Received&)>;
  StandIn();
  ~StandIn();
  std::string origin() const;   // https://127.0.0.1:<port>
  const std::string& ca_file() const;
  void handle(Handler handler);
  std::vector<Received> received() const;
  void clear();
  // Answers every request held by Mode::hang with `reply`.
  void release_hanging(Reply reply = Reply::json(200, "{}"));
  std::size_t hanging() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts the private bus and keyring once per process (gtest environment); the process-wide
// DBUS_SESSION_BUS_ADDRESS points at it.
void start_keyring();
// Locks the default collection; unlocks it again.
void lock_keyring(bool locked);
// Removes every entry of the service.
void clear_keyring();

// A client and runtime for one test, talking to a stand-in.
struct Rig {
  explicit Rig(const StandIn& standin, long total_timeout_ms = 70'000);
  ApiResult call(Request request);
  desktop::Runtime runtime;
  Remote remote;
};

template <class T>
T wait_for(std::function<void(std::function<void(T)>)> start) {
  std::promise<T> promise;
  auto future = promise.get_future();
  start([&promise](T value) { promise.set_value(std::move(value)); });
  return future.get();
}

}  // namespace cloud::testing
