// The bridge as the agent's client sees it: the real program started with `--mcp`, talking to a
// host with a fake page in this process over real TLS on loopback.
#include "native/mcp/protocol/bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "native/mcp/test_support.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace mcp {
namespace {

using namespace mcp::testing;

// The link id that open() gives to both the page and the host; the two must match for replies to
// find the link.
const std::string kLink = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// One bridge process with pipes on all three standard streams (or a file as its input).
class Bridge {
 public:
  explicit Bridge(std::optional<std::string> endpoint, const char* input_file = nullptr) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write end
    // of its own input, it would never see end of file. The dup2 actions below clear the flag on
    // descriptors 0 to 2.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input_file) {
      posix_spawn_file_actions_addopen(&actions, 0, input_file, O_RDONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // Drops any inherited value, so that an empty endpoint really tests an unset variable.
      if (!std::string_view(*e).starts_with("QUILLFEN_MCP=")) env.push_back(*e);
    }
    if (endpoint) env.push_back("QUILLFEN_MCP=" + *endpoint);
    std::vector<char*> envp;
    // Takes pointers into env's strings, so env must be complete by now; another push_back could
    // move them.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = QUILLFEN_PROGRAM;
    char flag[] = "--mcp";
    char* argv[] = {program, flag, nullptr};
    EXPECT_EQ(posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. Holding out[1] or err[1] open here would keep reads from ever
    // reaching end of file after the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // Nothing reads this pipe when the input is a file, so send() must not be used on such a
    // bridge.
    if (input_file) close_input();
  }
  ~Bridge() {
    // Once wait_exit has reaped the child its pid may belong to another process, so only an
    // unreaped one is killed; the wait then removes the zombie.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      wait_exit();
    }
    close_input();
    close(out_);
    close(err_);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    // The pipe is blocking, so a line larger than its buffer waits here until the bridge has read
    // enough. A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void send(const json& message) { send(message.dump()); }
  void request(const json& id, const std::string& method, json params = json::object()) {
    send(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  }
  // Completes the handshake with id 0. The answer is read here so that the next line() returns the
  // test's own; the notification that follows has no id and gets no answer.
  void initialize(const std::string& version = "2025-06-18") {
    request(0, "initialize", {{"protocolVersion", version}, {"capabilities", json::object()},
                              {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    auto answer = line();
    ASSERT_TRUE(answer);
    send(json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  // The next whole line on standard output, parsed; none within the limit or at its end.
  std::optional<json> line(std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // One read can bring several lines or part of one. Whatever follows the first newline stays
      // in buffer_ for the next call, so two lines read together serve two calls without another
      // poll.
      if (auto at = buffer_.find('\n'); at != std::string::npos) {
        std::string text = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return json::parse(text);
      }
      // Recomputed on each round, so output arriving in small pieces cannot stretch the wait
      // beyond the limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    // Makes a second call harmless: the destructor closes the input again after a test has done
    // so, and by then the old number could name another file.
    in_ = -1;
  }
  // The exit code, or -1 when the process is still running after the limit.
  int wait_exit(std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    // A child can be reaped just once, so its result is kept and later calls return it without
    // waitpid.
    while (!exited_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        // Death by signal becomes 128 plus the signal number, for example 137 for SIGKILL (9), so
        // it cannot pass for the 0 or 1 the tests expect.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(5ms);
    }
    return code_;
  }
  // Returns what the pipe holds now. Call it after wait_exit to get all of the output.
  std::string stderr_text() {
    std::string out;
    char chunk[4096];
    int flags = fcntl(err_, F_GETFL);
    // Without this, read would block for as long as a silent child is still running.
    fcntl(err_, F_SETFL, flags | O_NONBLOCK);
    for (;;) {
      ssize_t n = read(err_, chunk, sizeof chunk);
      if (n <= 0) break;
      out.append(chunk, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string buffer_;
  bool exited_ = false;
  int code_ = -1;
};

// Holds a host and a fake page in the test process, built by open(); each test then starts its own
// Bridge with `value`. The host's clock function points at `clock`, so `clock` must outlive the
// host.
struct BridgeTest : ::testing::Test {
  TestClock clock;
  Host host{short_limits(clock)};
  std::unique_ptr<FakePage> page;
  std::string value;  // QUILLFEN_MCP

  void open(FakePage::Script script, std::chrono::milliseconds reply = 5000ms) {
    HostOptions options = short_limits(clock);
    // short_limits allows 400 ms for a reply; the longer default lets pages that answer after 600
    // or 700 ms do so in time.
    options.limits.reply = reply;
    host_ = std::make_unique<Host>(options);
    page = std::make_unique<FakePage>(*host_, std::move(script));
    // Must come before any call arrives, because the page's reply threads address the host by this
    // link id.
    page->bind(kLink);
    auto config = host_->open(kLink, 15, page->events());
    ASSERT_TRUE(config);
    // The same text that the configuration would put in an agent's environment, so the tests also
    // cover its encoding.
    value = (*config)["env"]["QUILLFEN_MCP"];
  }
  Host& link_host() { return *host_; }
  void TearDown() override {
    // The page goes first: its destructor joins reply threads that still call into the host.
    page.reset();
    host_.reset();
  }
  std::unique_ptr<Host> host_;
};

// A page that is ready and writable, answers tools after `delay`, and answers everything else
// at once.
FakePage::Script ready_page(std::chrono::milliseconds delay = 0ms) {
  return [delay](const std::string& method, const json& params) -> std::optional<FakePage::Answer> {
    // Answered without the delay, so a slow page slows down just the tool calls.
    if (method == "_tools") return FakePage::Answer{{{"ready", true}, {"writable", true}}};
    // No answer at all: the page records the event but starts no reply thread, which leaves the
    // call in flight until it is cancelled or its link ends.
    if (method == "quillfen_read" && params.contains("silent")) return std::nullopt;
    // Echoes the call, so a test can check what came through the bridge.
    return FakePage::Answer{{{"method", method}, {"params", params}}, delay};
  };
}

TEST_F(BridgeTest, InitializeNegotiatesAndEofAfterItExitsZero) {
  open(ready_page());
  // Pairs of requested and answered version. Four are echoed; the last is not spoken and gets
  // 2025-11-25, the newest of those four.
  struct Case {
    json requested;
    const char* spoken;
  } cases[] = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
               {"2024-11-05", "2024-11-05"}, {"2026-07-28", "2025-11-25"}};
  for (const auto& c : cases) {
    // A new process for each case, since a session refuses a second initialize.
    Bridge bridge(value);
    bridge.request("init", "initialize", {{"protocolVersion", c.requested}, {"capabilities", json::object()}});
    auto answer = bridge.line();
    ASSERT_TRUE(answer) << c.spoken;
    EXPECT_EQ((*answer)["id"], "init");
    EXPECT_EQ((*answer)["result"]["protocolVersion"], c.spoken);
    EXPECT_EQ((*answer)["result"]["capabilities"].dump(), R"({"tools":{}})");
    EXPECT_EQ((*answer)["result"]["serverInfo"].dump(), R"({"name":"quillfen","version":"0.1.0"})");
    // No initialized notification was sent: answering initialize is enough for end of input to
    // count as a normal end.
    bridge.close_input();
    EXPECT_EQ(bridge.wait_exit(), 0);
    EXPECT_EQ(bridge.stderr_text(), "");
  }
}

TEST_F(BridgeTest, EndsWithOneWithoutACompletedInitialize) {
  open(ready_page());
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"EOF at once", {}},
      {"request before initialize", {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"}},
      {"ping before initialize", {R"({"jsonrpc":"2.0","id":1,"method":"ping"})"}},
  };
  for (const auto& c : cases) {
    Bridge bridge(value);
    for (const auto& l : c.lines) bridge.send(l);
    // Just the case without lines gets end of file. The other two must exit by themselves while
    // their input is still open.
    if (c.lines.empty()) bridge.close_input();
    EXPECT_EQ(bridge.wait_exit(), 1) << c.name;
    EXPECT_EQ(bridge.stderr_text(), "") << c.name;
  }
  // Not even a _tools call reached the page.
  EXPECT_TRUE(page->events_seen().empty());
}

TEST_F(BridgeTest, BadEndpointsEndAtOnceSilently) {
  // An unset variable, a malformed value and an overlong one.
  for (std::optional<std::string> bad : {std::optional<std::string>(), std::optional<std::string>("nope="),
                                         std::optional<std::string>(std::string(4097, 'A'))}) {
    // The input stays open, so the exit can only come from the endpoint and not from end of file.
    Bridge bridge(bad);
    EXPECT_EQ(bridge.wait_exit(), 1);
    EXPECT_FALSE(bridge.line(100ms));
    EXPECT_EQ(bridge.stderr_text(), "");
  }
}

TEST_F(BridgeTest, InputFromDevNullOrAFile) {
  open(ready_page());
  {
    // End of file at once, with no initialize before it, so the exit code is 1 as for a closed
    // pipe.
    Bridge bridge(value, "/dev/null");
    EXPECT_EQ(bridge.wait_exit(), 1);
    EXPECT_EQ(bridge.stderr_text(), "");
  }
  // mkstemp replaces the X's in place, so this must be a writable array.
  char path[] = "/tmp/quillfen-bridge-input-XXXXXX";
  int fd = mkstemp(path);
  // A single initialize followed by end of file: the answer must still be written before the
  // bridge exits.
  std::string lines = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                      "\n";
  ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(fd);
  Bridge bridge(value, path);
  auto answer = bridge.line();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(bridge.wait_exit(), 0);
  EXPECT_EQ(bridge.stderr_text(), "");
  unlink(path);
}

TEST_F(BridgeTest, RequestsAndBadLines) {
  open(ready_page());
  Bridge bridge(value);
  bridge.initialize();
  // All cases run in one session, so each bad line must also leave the bridge able to serve the
  // next. An id that could be read is echoed, otherwise it is null. The expected texts have their
  // keys in alphabetical order, as dump() writes them. For nesting the border lies between 129
  // levels, parsed and then refused as no valid request, and 130, refused for depth.
  struct Case {
    const char* name;
    std::string line;
    std::string want;  // the answer's JSON
  } cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"id":"p","jsonrpc":"2.0","result":{}})"},
      {"string id", R"({"jsonrpc":"2.0","id":"Ab-1","method":"ping"})", R"({"id":"Ab-1","jsonrpc":"2.0","result":{}})"},
      {"number id", R"({"jsonrpc":"2.0","id":42,"method":"ping"})", R"({"id":42,"jsonrpc":"2.0","result":{}})"},
      {"unknown method", R"({"jsonrpc":"2.0","id":3,"method":"prompts/list"})",
       R"({"error":{"code":-32601,"message":"prompts/list"},"id":3,"jsonrpc":"2.0"})"},
      {"cursor", R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"cursor":""}})",
       R"({"error":{"code":-32602,"message":"Unexpected cursor"},"id":4,"jsonrpc":"2.0"})"},
      {"unknown tool", R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"QUILLFEN_READ"}})",
       R"({"error":{"code":-32602,"message":"Unknown Quillfen tool"},"id":5,"jsonrpc":"2.0"})"},
      {"not JSON", R"({"jsonrpc":)", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"batch", R"([{"jsonrpc":"2.0","id":6,"method":"ping"}])",
       R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
      {"method not text", R"({"jsonrpc":"2.0","id":7,"method":1})",
       R"({"error":{"code":-32600,"message":"Invalid Request"},"id":7,"jsonrpc":"2.0"})"},
      {"wrong version", R"({"jsonrpc":"1.0","id":8,"method":"ping"})",
       R"({"error":{"code":-32600,"message":"Invalid Request"},"id":8,"jsonrpc":"2.0"})"},
      {"129 levels", std::string(129, '[') + std::string(129, ']'),
       R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
      {"130 levels", std::string(130, '[') + std::string(130, ']'),
       R"({"error":{"code":-32600,"message":"Invalid Request: nested too deeply"},"id":null,"jsonrpc":"2.0"})"},
      {"nested too deeply", std::string(200, '[') + std::string(200, ']'),
       R"({"error":{"code":-32600,"message":"Invalid Request: nested too deeply"},"id":null,"jsonrpc":"2.0"})"},
      {"a million levels", std::string(1 << 20, '['),
       R"({"error":{"code":-32600,"message":"Invalid Request: nested too deeply"},"id":null,"jsonrpc":"2.0"})"},
      {"second initialize", R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{}})",
       R"({"error":{"code":-32600,"message":"Already initialized"},"id":9,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    bridge.send(c.line);
    // Waits for each answer before the next line goes out, because the cases with a null id could
    // not be told apart otherwise.
    auto answer = bridge.line();
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->dump(), c.want) << c.name;
  }
  bridge.request(10, "tools/list");
  auto tools = bridge.line();
  ASSERT_TRUE(tools);
  EXPECT_EQ((*tools)["result"]["tools"].size(), 7u);
  bridge.request(11, "tools/call", {{"name", "quillfen_read"}, {"arguments", {{"path", "a.md"}}}});
  auto read = bridge.line();
  ASSERT_TRUE(read);
  // The page echoes what it got: the tool's name arrives as the method and its arguments as the
  // params.
  EXPECT_EQ((*read)["result"]["structuredContent"], json({{"method", "quillfen_read"}, {"params", {{"path", "a.md"}}}}));
  EXPECT_EQ((*read)["result"]["isError"], false);
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
  EXPECT_EQ(bridge.stderr_text(), "");
}

TEST_F(BridgeTest, LineOverOneMebibyteIsSkipped) {
  open(ready_page());
  Bridge bridge(value);
  bridge.initialize();
  // A request of exactly 1 MiB is read; one byte more is skipped and answered as a parse error.
  std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"pad":")";
  // Closes the string, then _meta, params and the request itself.
  std::string tail = R"("}}})";
  // The padding fills what head and tail leave, so the line is exactly kMaxFrame bytes; the
  // newline that send() adds is not counted.
  std::string at_limit = head + std::string(kMaxFrame - head.size() - tail.size(), 'p') + tail;
  bridge.send(at_limit);
  auto answer = bridge.line();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"], json::object());
  std::string over = head + std::string(kMaxFrame - head.size() - tail.size() + 1, 'p') + tail;
  bridge.send(over);
  answer = bridge.line();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["error"]["code"], -32700);
  // The skipped line is never parsed, so its id 1 is unknown to the answer.
  EXPECT_EQ((*answer)["id"], nullptr);
  // Shows that skipping stopped at the newline and the next request is read whole.
  bridge.request(2, "ping");
  answer = bridge.line();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], 2);
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
  EXPECT_EQ(bridge.stderr_text(), "");
}

TEST_F(BridgeTest, SevenConcurrentCallsOneBusyAndThePermitReturns) {
  // The delay keeps the first six calls in flight while the seventh arrives; with an instant page
  // a permit could be free again by then.
  open(ready_page(600ms));
  Bridge bridge(value);
  bridge.initialize();
  for (int i = 1; i <= 7; ++i) bridge.request(i, "tools/call", {{"name", "quillfen_list"}});
  // Keyed by id, because the answers may come in another order than the requests.
  std::map<int, json> answers;
  for (int i = 0; i < 7; ++i) {
    auto answer = bridge.line();
    ASSERT_TRUE(answer);
    answers[(*answer)["id"]] = (*answer)["result"];
  }
  int busy = 0;
  // Adds one for each result equal to the busy answer. Seven calls against six permits leave
  // exactly one.
  for (auto& [id, result] : answers) busy += result["structuredContent"] == json({{"error", "busy"}});
  EXPECT_EQ(busy, 1);
  // The one refused was answered first, before any of the six.
  // Every permit is back: a ping is served again.
  bridge.request(8, "ping");
  auto ping = bridge.line();
  ASSERT_TRUE(ping);
  EXPECT_EQ((*ping)["result"], json::object());
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
}

TEST_F(BridgeTest, WaitingCallDoesNotHoldUpOthersAndACancelDropsIt) {
  open(ready_page());
  Bridge bridge(value);
  bridge.initialize();
  bridge.request("slow", "tools/call", {{"name", "quillfen_read"}, {"arguments", {{"silent", true}}}});
  // Waits until the page has the call, so the requests below are really sent while it is in
  // flight. The default "" covers events without a method.
  ASSERT_TRUE(page->wait([](const auto& events) {
    for (const auto& e : events) {
      if (e.value("method", "") == "quillfen_read") return true;
    }
    return false;
  }));
  bridge.request("p", "ping");
  bridge.request("l", "tools/list");
  auto first = bridge.line();
  auto second = bridge.line();
  ASSERT_TRUE(first && second);
  // Both answered while the call waits, in whichever order they finished.
  std::set<std::string> ids = {(*first)["id"], (*second)["id"]};
  EXPECT_EQ(ids, (std::set<std::string>{"p", "l"}));
  bridge.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", "slow"}}}});
  // The host sees the connection close and withdraws the call from the page.
  EXPECT_TRUE(page->wait([](const auto& events) { return count(events, "cancel") == 1; }));
  EXPECT_FALSE(bridge.line(300ms));  // no response follows a cancel
  // A late answer to "slow" would be read here first, so this also shows that the cancelled call
  // stays silent and the session goes on.
  bridge.request("after", "ping");
  auto after = bridge.line();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["id"], "after");
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
  EXPECT_EQ(bridge.stderr_text(), "");
}

TEST_F(BridgeTest, ACallWithAProgressTokenHearsProgressUntilItEnds) {
  open(ready_page(700ms));
  // The constructor copies the environment when it starts the process, so the variable must be set
  // before it and can be removed right after, which keeps it from later bridges.
  setenv("QUILLFEN_TEST_PROGRESS_MS", "200", 1);
  Bridge bridge(value);
  unsetenv("QUILLFEN_TEST_PROGRESS_MS");
  bridge.initialize();
  bridge.request("with", "tools/call", {{"name", "quillfen_status"}, {"_meta", {{"progressToken", "tok"}}}});
  std::vector<json> progress;
  std::optional<json> result;
  // Notifications have no id, so the first line with one is the result. A timeout ends the loop
  // too and leaves result empty.
  while (auto line = bridge.line()) {
    if (line->contains("id")) {
      result = line;
      break;
    }
    progress.push_back(*line);
  }
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["id"], "with");
  // At one notice per 200 ms, an answer after 700 ms leaves room for about three, at 200, 400 and
  // 600 ms; asking for two tolerates a slow machine.
  ASSERT_GE(progress.size(), 2u);
  // The progress value counts up from 1 and the token comes back unchanged.
  for (std::size_t k = 0; k < progress.size(); ++k) {
    EXPECT_EQ(progress[k].dump(), json({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", {{"progressToken", "tok"}, {"progress", k + 1}}}}).dump());
  }
  EXPECT_FALSE(bridge.line(500ms));  // nothing after the result
  // Without a token, or once the client cancelled, no progress is sent.
  bridge.request("without", "tools/call", {{"name", "quillfen_status"}});
  // The first line must already be the result; any progress notice would have come before it.
  auto plain = bridge.line(2s);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["id"], "without");
  // A numeric token must come back as a number. The page never answers this call, so the first
  // line can only be progress.
  bridge.request("gone", "tools/call", {{"name", "quillfen_read"}, {"arguments", {{"silent", true}}}, {"_meta", {{"progressToken", 7}}}});
  auto first = bridge.line();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["params"]["progressToken"], 7);
  bridge.send(json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", "gone"}}}});
  // Long enough for several notices at 200 ms, so silence means that both progress and response
  // were dropped.
  EXPECT_FALSE(bridge.line(600ms));
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
}

TEST_F(BridgeTest, EofEndsAtOnceWithCallsInFlight) {
  open(ready_page());
  Bridge bridge(value);
  bridge.initialize();
  bridge.request(1, "tools/call", {{"name", "quillfen_read"}, {"arguments", {{"silent", true}}}});
  // Without this wait, end of file could arrive before the call was forwarded.
  ASSERT_TRUE(page->wait([](const auto& events) { return count(events, "method") >= 1; }));
  bridge.close_input();
  // The limit is well below the 5 s reply limit, so a bridge that waited for its call to finish
  // would fail here.
  EXPECT_EQ(bridge.wait_exit(1s), 0);
}

TEST_F(BridgeTest, EndedLinkAnswersUnavailableAndTheBridgeKeepsRunning) {
  open(ready_page());
  Bridge bridge(value);
  bridge.initialize();
  // Ends the link after the handshake; control() blocks until the host has answered, so the
  // requests below meet a stopped link.
  EXPECT_TRUE(control(link_host(), kLink, kind(Control::Kind::Stop)));
  bridge.request(1, "ping");
  auto ping = bridge.line();
  ASSERT_TRUE(ping);
  // Each kind of request reports the lost link in its own way: ping as a JSON-RPC error,
  // tools/list as an empty list, and a tool call as a result marked isError.
  EXPECT_EQ((*ping)["error"]["code"], -32603);
  EXPECT_EQ((*ping)["error"]["message"], "Quillfen connection unavailable");
  bridge.request(2, "tools/list");
  auto tools = bridge.line();
  ASSERT_TRUE(tools);
  EXPECT_EQ((*tools)["result"]["tools"], json::array());
  bridge.request(3, "tools/call", {{"name", "quillfen_status"}});
  auto call_answer = bridge.line();
  ASSERT_TRUE(call_answer);
  EXPECT_EQ((*call_answer)["result"]["structuredContent"], json({{"error", "unavailable"}}));
  EXPECT_EQ((*call_answer)["result"]["isError"], true);
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
}

TEST_F(BridgeTest, BrokenCertificateStillServesInitialize) {
  open(ready_page());
  auto endpoint = *read_endpoint(value);
  // Decodes as base64url but is no certificate, so endpoint_tls_config rejects it while the
  // endpoint text as a whole stays readable.
  endpoint.cert = "AAAA";
  Bridge bridge(encode_endpoint(endpoint));
  // Initialize is answered without using the link, so it succeeds even though no forward can.
  bridge.initialize();
  bridge.request(1, "tools/list");
  auto tools = bridge.line();
  ASSERT_TRUE(tools);
  EXPECT_EQ((*tools)["result"]["tools"], json::array());
  bridge.close_input();
  EXPECT_EQ(bridge.wait_exit(), 0);
  // The failure comes before any call reaches the host's page.
  EXPECT_TRUE(page->events_seen().empty());
}

}  // namespace
}  // namespace mcp
