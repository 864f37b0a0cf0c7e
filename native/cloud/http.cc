/*
 * Runs HTTPS requests on one background thread through libcurl's multi interface. send queues a
 * Transfer under the mutex and wakes the thread; loop starts it, libcurl feeds the answer to
 * on_header and on_body, and finish sets the outcome and calls done on that same thread. The
 * active map and the idle handles are used without a lock, because they belong to the background
 * thread until it is joined.
 */
#include "native/cloud/http.h"

#include <curl/curl.h>
#include <pthread.h>

#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace cloud {

// Accepts tab and the ASCII range 32 to 126. Refusing CR and LF keeps a value from starting a
// header line of its own.
bool header_value_ok(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != '\t') || b > 126) return false;
  }
  return true;
}

namespace {

// Lives on the heap and must not move while its handle is active: the callbacks, the error buffer
// and the body pointer all refer to it.
struct Transfer {
  HttpRequest request;
  HttpClient::Done done;
  HttpResponse response;
  curl_slist* headers = nullptr;
  CURL* easy = nullptr;
  std::uint64_t received = 0;
  bool too_large = false;
  bool aborted = false;
  char error[CURL_ERROR_SIZE] = {};
};

// Lowers only the letters of line, so name must be given in lower case.
bool iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Called once per header line, including the status line and the blank one that ends a header
// block. Returning fewer bytes than it was given makes libcurl fail the transfer, which is how an
// oversized answer is stopped.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer or a redirect came before it.
    t->response.headers_done = false;
    t->response.content_type.reset();
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // Interim 1xx answers and redirects that are being followed do not count as the answer, so
    // status and headers_done are left alone for them. With follow_redirects off, a 302 is itself
    // the answer.
    bool redirect = t->request.follow_redirects && status >= 300 && status < 400;
    if (status >= 200 && !redirect) {
      t->response.status = status;
      t->response.headers_done = true;
    }
    return line.size();
  }
  if (iequals_prefix(line, "content-type:")) {
    t->response.content_type = std::string(trim(line.substr(13)));
  } else if (iequals_prefix(line, "content-length:")) {
    auto value = trim(line.substr(15));
    std::uint64_t length = 0;
    // A number too big for 64 bits is reported as out of range and leaves length at 0, so it needs
    // its own test to count as too large.
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Checked before a byte of the body is read.
    if ((ec == std::errc() && end == value.data() + value.size() && length > t->request.cap) ||
        ec == std::errc::result_out_of_range) {
      t->too_large = true;
      return 0;
    }
    // Room for the whole body at once: growing by doubling would need twice the answer.
    if (ec == std::errc() && !t->request.sink) t->response.body.reserve(length);
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // Counts bytes as they come, which also covers an answer without a content length: with a cap of
  // 10 and 8 received, a block of 3 is refused whole.
  if (t->received + n > t->request.cap) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  if (t->request.sink) {
    if (!t->request.sink(std::string_view(data, n))) {
      t->aborted = true;
      return 0;
    }
  } else {
    t->response.body.append(data, n);
  }
  return n;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpOptions options) : HttpClient(std::move(options)) {
    multi_ = curl_multi_init();
    // Connections kept open for reuse: by default libcurl keeps four per transfer under way,
    // which drops most of them between two bursts of calls.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 128L);
    share_ = curl_share_init();
    // Every transfer runs on the one thread, so the share needs no locks.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    thread_ = std::thread([this] { loop(); });
  }

  ~CurlClient() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    // Without the wake-up the thread could sit in its poll for up to a second before seeing the
    // flag.
    curl_multi_wakeup(multi_);
    thread_.join();
    // Easy handles go first, because the share cannot be cleaned up while one still uses it.
    for (CURL* easy : idle_) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi_);
    curl_share_cleanup(share_);
  }

  bool ready() const { return multi_ && share_; }
  bool on_own_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }

  void send(HttpRequest request, Done done) override {
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), "http");
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> starting;
      {
        std::lock_guard lock(mutex_);
        if (stop_) break;
        // The queue is taken over under the lock and started outside it, because a start that
        // fails calls done at once, and done may call send, which takes the same mutex.
        starting.swap(queue_);
      }
      for (auto& t : starting) start(std::move(t));
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }
      // Sleeps for at most a second. A wake-up sent before the poll begins still ends it, so a
      // request queued since the swap above does not wait.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Transfers still running when the client goes end as network failures.
    std::vector<CURL*> active;
    // The handles are copied out first, as finish erases from the map being walked.
    for (auto& [easy, t] : active_) active.push_back(easy);
    for (CURL* easy : active) finish(easy, CURLE_ABORTED_BY_CALLBACK);
    for (auto& t : queue_) {
      t->response.failure = HttpResponse::Failure::network;
      t->done(std::move(t->response));
    }
  }

  void start(std::unique_ptr<Transfer> t) {
    CURL* easy = nullptr;
    if (!idle_.empty()) {
      easy = idle_.back();
      idle_.pop_back();
    } else {
      easy = curl_easy_init();
    }
    if (!easy) {
      t->response.failure = HttpResponse::Failure::network;
      t->response.detail = "no transfer handle";
      t->done(std::move(t->response));
      return;
    }
    t->easy = easy;
    const auto& r = t->request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    // Both the first request and its redirects are held to https, so a redirect cannot step down
    // to plain http.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options_.total_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    if (!options_.ca_file.empty()) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
      // Turns off the built-in certificate directory, so it cannot add authorities to those in the
      // given file.
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    if (r.body) {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
      // libcurl does not copy this data, so the body has to stay in the Transfer until the end.
      // Setting it selects a POST, and the custom method above replaces only the verb, as for a
      // PUT.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body->data());
    } else if (r.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    for (const auto& h : r.headers) t->headers = curl_slist_append(t->headers, h.c_str());
    // No "Expect: 100-continue" pause before an upload's body.
    t->headers = curl_slist_append(t->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      // finish is not called for a handle that was never added, so the failure is delivered here.
      t->response.failure = HttpResponse::Failure::network;
      t->response.detail = "cannot start the transfer";
      release(t.get());
      t->done(std::move(t->response));
      return;
    }
    active_.emplace(easy, std::move(t));
  }

  void finish(CURL* easy, CURLcode result) {
    auto it = active_.find(easy);
    if (it == active_.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    auto& response = t->response;
    // The callbacks' flags come before libcurl's code, which would only say that writing failed
    // and could not tell an oversized answer from a sink that stopped.
    if (t->too_large) {
      response.failure = HttpResponse::Failure::too_large;
    } else if (t->aborted) {
      response.failure = HttpResponse::Failure::aborted;
    } else if (result != CURLE_OK) {
      response.failure = HttpResponse::Failure::network;
    }
    if (result != CURLE_OK) response.detail = t->error[0] ? t->error : curl_easy_strerror(result);
    release(t.get());
    t->done(std::move(response));
  }

  void release(Transfer* t) {
    curl_slist_free_all(t->headers);
    t->headers = nullptr;
    curl_easy_reset(t->easy);
    // Kept for the next transfer; a handle keeps nothing of the last request after a reset.
    if (idle_.size() < 64) {
      idle_.push_back(t->easy);
    } else {
      curl_easy_cleanup(t->easy);
    }
    t->easy = nullptr;
  }

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  bool stop_ = false;
  std::deque<std::unique_ptr<Transfer>> queue_;
  std::map<CURL*, std::unique_ptr<Transfer>> active_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::shared_ptr<HttpClient> HttpClient::create(HttpOptions options) {
  // A function-local static is set once even if threads race here, and a failure is remembered, so
  // later calls return null too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  auto client = std::make_unique<CurlClient>(std::move(options));
  if (!client->ready()) return nullptr;
  // done may drop the last reference on the client's own thread, so the deleter has to choose
  // where the deletion runs.
  return std::shared_ptr<HttpClient>(client.release(), [](HttpClient* c) {
    // Its destructor joins its thread, which cannot join itself.
    if (c->on_own_thread()) {
      std::thread([c] { delete c; }).detach();
    } else {
      delete c;
    }
  });
}

}  // namespace cloud
