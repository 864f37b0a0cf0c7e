// The `api` relay against its floors, in one run against a loopback HTTPS stand-in and a
// private keyring:
//   R  one call through the command layer (argument decoding, the token read, the transfer on
//      the shared client, the answer and its envelope text), sequential, 1 KiB of JSON;
//   A  the same request on one reused libcurl handle;
//   B  one secret_password_lookup_sync of the token.
// Then 100 calls at once, with warm connections and with a fresh client (cold), against 100
// transfers on one multi handle plus 100 lookups on 32 threads; a 2 MiB upload as the page sends
// it (base64 text in the call) against the same bytes PUT on one reused libcurl handle; and the
// peak memory of a 128 MiB file reply.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/result.h"
#include "desktop/app.h"
#include "folder/journal/text.h"
#include "folder/storage/root.h"
#include "native/cloud/keyring.h"
#include "native/cloud/relay.h"
#include "native/cloud/session.h"
#include "native/cloud/test_cloud.h"
#include "native/lib/dispatch.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace cloud;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. The sample counts used here, 201,
// 15 and 31, are odd, so the index is the true middle: 201 samples give v[100]. The vector must
// not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Takes the kernel's high-water mark of resident memory. std::stol skips the blanks after the
// label and stops at the unit; a status file without that line gives 0.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// On Linux, writing 5 to clear_refs sets the peak back to the current resident size. The temporary
// stream is flushed and closed at the end of the statement, so the write is done before the
// caller's next read of the peak.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z";

// One `api` call as the command layer makes it; the envelope's length.
std::size_t relay_call(desktop::Runtime& runtime, const Remote& remote, const json& args) {
  desktop::Invoke invoke;
  invoke.cmd = "api";
  invoke.args = args;
  auto request = shell::decode_api(invoke);
  // Throwing on a refused decode or a failed transfer keeps a call that got no answer from being
  // counted as a fast one.
  if (!request) throw std::runtime_error(request.error());
  auto result = testing::wait_for<ApiResult>(
      [&](auto done) { cloud_request(runtime, remote, std::move(*request), std::move(done)); });
  if (!result) throw std::runtime_error(result.error());
  return desktop::Resolver::envelope(true, *result).size();
}

// Reports the whole chunk as consumed: any other count makes libcurl abort the transfer, and
// without a callback libcurl would write the body to stdout.
std::size_t on_body(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// The caller owns the handle and must clean it up. libcurl copies string options, so the strings
// passed here need not outlive the call.
CURL* plain_handle(const testing::StandIn& standin, const std::string& url) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, standin.ca_file().c_str());
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  return easy;
}

// 100 transfers at once on one multi handle; `cold`: fresh handles and a fresh multi.
double multi_round(const testing::StandIn& standin, const std::string& url, CURLM*& multi, std::vector<CURL*>& handles,
                   bool cold) {
  // The multi and its handles belong to the caller, so a warm round finds them again. This setup
  // lies before the clock starts: a cold round times new connections, not the creation of handles.
  if (cold || !multi) {
    for (CURL* h : handles) curl_easy_cleanup(h);
    handles.clear();
    if (multi) curl_multi_cleanup(multi);
    multi = curl_multi_init();
    for (int i = 0; i < 100; ++i) handles.push_back(plain_handle(standin, url));
  }
  auto start = Clock::now();
  for (CURL* h : handles) curl_multi_add_handle(multi, h);
  // Starts at 1 so the loop is entered; perform then sets it to the number of transfers still
  // going. The poll sleeps until there is socket activity or 100 ms have passed, instead of
  // spinning.
  int running = 1;
  while (running) {
    curl_multi_perform(multi, &running);
    if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  while (curl_multi_info_read(multi, &running)) {
  }
  // Removing the handles lets the next round add them again. Their connections stay in the multi's
  // pool, which is what makes that next round warm.
  for (CURL* h : handles) curl_multi_remove_handle(multi, h);
  return ms_since(start);
}

double lookups_on_threads(const std::string& account) {
  auto start = Clock::now();
  // fetch_add returns the old value, so the values 0 to 99 each lead to one lookup, and each
  // thread stops on its first value of 100 or more. Starting and joining the threads is part of
  // the time.
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&] {
      while (next.fetch_add(1) < 100) credential_op(account, CredentialOp::get);
    });
  }
  for (auto& t : threads) t.join();
  return ms_since(start);
}

double relay_round(desktop::Runtime& runtime, const Remote& remote, const json& args) {
  auto start = Clock::now();
  // Counts down finished calls, failed ones too, so an error cannot leave the wait hanging. The
  // callback that sees the old value 1 is the last and wakes the waiter. The callbacks use both
  // locals by reference, so the function must not return earlier.
  std::atomic<int> left{100};
  std::promise<void> all;
  for (int i = 0; i < 100; ++i) {
    desktop::Invoke invoke;
    invoke.cmd = "api";
    invoke.args = args;
    auto request = shell::decode_api(invoke);
    cloud_request(runtime, remote, std::move(*request), [&](ApiResult r) {
      if (r) desktop::Resolver::envelope(true, *r);
      if (left.fetch_sub(1) == 1) all.set_value();
    });
  }
  all.get_future().wait();
  return ms_since(start);
}

}  // namespace

int main() {
  testing::start_keyring();
  testing::StandIn standin;
  // Ten bytes of opening plus 36 items of 28 bytes make 1018, the first size past 1000; the final
  // brace makes 1019. Each item ends in a comma, and the last comma becomes the closing bracket,
  // which keeps the JSON valid.
  std::string body = "{\"items\":[";
  while (body.size() < 1000) body += "{\"id\":\"0b5c7e7e-4a43-4f6e\"},";
  body.back() = ']';
  body += "}";
  const std::string big(kAnswerCap, 'z');
  standin.handle([&](const testing::Received& r) {
    if (r.target == "/v1/export/big") {
      testing::Reply reply;
      reply.headers = {{"content-type", "application/zip"}};
      reply.body = big;
      return reply;
    }
    return testing::Reply::json(200, body);
  });
  desktop::Runtime runtime;
  HttpOptions options;
  options.user_agent = kUserAgent;
  options.ca_file = standin.ca_file();
  auto remote = prepare_cloud(standin.origin(), options);
  if (!remote) return 1;
  credential(token_entry(standin.origin()), CredentialOp::set, kToken);
  // Hashed once, outside the loops, so the lookup times hold no hashing of the origin.
  const std::string account = storage::sha256_hex(standin.origin());
  const json args = {{"request", {{"method", "GET"}, {"path", "/projects"}}}};
  const std::string url = standin.origin() + "/v1/projects";

  constexpr int kRounds = 201;
  std::vector<double> r, a, b;
  CURL* reused = plain_handle(standin, url);
  // One untimed request on each side opens its connection, so the TLS handshake stays out of the
  // samples.
  curl_easy_perform(reused);
  relay_call(runtime, *remote, args);
  // The three measurements alternate within a round, so a slow spell of the machine falls on all
  // of them rather than on one series.
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    relay_call(runtime, *remote, args);
    r.push_back(ms_since(start));
    start = Clock::now();
    curl_easy_perform(reused);
    a.push_back(ms_since(start));
    start = Clock::now();
    credential_op(account, CredentialOp::get);  // one secret_password_lookup_sync that finds the entry
    b.push_back(ms_since(start));
  }
  curl_easy_cleanup(reused);
  double R = median(r), A = median(a), B = median(b);
  std::printf("sequential (median of %d, 1 KiB JSON): R %.3f ms  A %.3f ms  B %.3f ms\n", kRounds, R, A, B);
  std::printf("  R / (A+B) = %.2f (goal <= 1.2)   R / A = %.2f\n", R / (A + B), R / A);
  bench::result({"cloud relay, one 1 KiB call", R, "ms", A + B, "≤ 1.2× the floor", R / (A + B) <= 1.2});

  for (bool cold : {false, true}) {
    std::vector<double> relay, floor_multi, floor_lookups;
    CURLM* multi = nullptr;
    std::vector<CURL*> handles;
    auto client = remote->client;
    // An untimed round on each side opens the connections and builds the multi. In the cold pass
    // every later round replaces both.
    relay_round(runtime, *remote, args);
    multi_round(standin, url, multi, handles, false);
    for (int i = 0; i < 15; ++i) {
      // A cold round swaps this copy for a newly prepared one before relay_round starts its clock,
      // so the preparation itself is not counted.
      Remote fresh = *remote;
      if (cold) {
        auto made = prepare_cloud(standin.origin(), options);
        fresh = std::move(*made);
      }
      relay.push_back(relay_round(runtime, fresh, args));
      floor_multi.push_back(multi_round(standin, url, multi, handles, cold));
      floor_lookups.push_back(lookups_on_threads(account));
    }
    for (CURL* h : handles) curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
    double rr = median(relay), fm = median(floor_multi), fl = median(floor_lookups);
    std::printf("100 at once, %s (median of 15): relay %.1f ms  floor %.1f + %.1f ms  ratio %.2f (goal <= 1.2)\n",
                cold ? "cold" : "warm", rr, fm, fl, rr / (fm + fl));
    bench::result({std::string("cloud relay, 100 calls at once, ") + (cold ? "cold" : "warm"), rr, "ms", fm + fl, "≤ 1.2× the floor",
                   rr / (fm + fl) <= 1.2});
  }

  {
    std::string bytes(2 << 20, '\0');
    // A fixed pattern that needs no generator: the product is shifted and cut to its low eight
    // bits, so the first bytes are 0, 187 and 119.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string path = "/projects/p/assets/a";
    const json upload = {{"request",
                          {{"method", "PUT"},
                           {"path", path},
                           {"file", journal::encode_base64(bytes)},
                           {"path64", journal::encode_base64("Attachments/a.bin")},
                           {"visibility", 1}}}};
    CURL* put = plain_handle(standin, standin.origin() + "/v1" + path);
    // Setting POSTFIELDS selects a POST; this changes the method word and leaves the body handling
    // alone.
    curl_easy_setopt(put, CURLOPT_CUSTOMREQUEST, "PUT");
    // libcurl keeps this pointer and does not copy the data, so the string must stay unchanged
    // until the last transfer.
    curl_easy_setopt(put, CURLOPT_POSTFIELDS, bytes.data());
    // The explicit size is needed because the data holds zero bytes, the very first among them;
    // without it libcurl would measure the body with strlen.
    curl_easy_setopt(put, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    // As the relay's client: no "Expect: 100-continue" pause before the body.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    headers = curl_slist_append(headers, "content-type: application/octet-stream");
    curl_easy_setopt(put, CURLOPT_HTTPHEADER, headers);
    curl_easy_perform(put);
    relay_call(runtime, *remote, upload);
    std::vector<double> relayed, plain;
    for (int i = 0; i < 31; ++i) {
      auto start = Clock::now();
      relay_call(runtime, *remote, upload);
      relayed.push_back(ms_since(start));
      start = Clock::now();
      curl_easy_perform(put);
      plain.push_back(ms_since(start));
    }
    // The handle still points at the header list, so the handle goes first and the list after it.
    curl_easy_cleanup(put);
    curl_slist_free_all(headers);
    double U = median(relayed), P = median(plain);
    std::printf("2 MiB upload (median of 31): relay %.2f ms  one libcurl PUT %.2f ms  ratio %.2f\n", U, P, U / P);
    bench::result({"cloud relay, one 2 MiB upload", U, "ms", P, "", std::nullopt});
  }

  const json big_args = {{"request", {{"method", "GET"}, {"path", "/export/big"}}}};
  // Without the reset, a higher peak from the earlier rounds could hide the growth caused by this
  // one call.
  reset_peak();
  long before = peak_kib();
  std::size_t length = relay_call(runtime, *remote, big_args);
  long after = peak_kib();
  std::printf("128 MiB file reply: envelope %.1f MiB, peak memory +%.0f MiB (stand-in's copy of 128 MiB included)\n",
              static_cast<double>(length) / (1 << 20), static_cast<double>(after - before) / 1024);
  return 0;
}
