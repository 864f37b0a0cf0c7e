// The testing driver as the web tests run it: a child process spoken to in JSON lines.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Driver {
 public:
  explicit Driver(const std::string& data) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Under AddressSanitizer freed memory is held back for a while; the memory test needs it
      // returned at once. Other builds ignore the variable.
      const char* asan = std::getenv("ASAN_OPTIONS");
      std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
      ::setenv("ASAN_OPTIONS", options.c_str(), 1);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(QUILLFEN_LOCAL_DRIVER, QUILLFEN_LOCAL_DRIVER, "--data", data.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Driver() {
    if (to_ >= 0) ::close(to_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    ::close(from_);
  }

  void send(const json& line) { send_text(line.dump()); }
  void send_text(const std::string& line) {
    std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // A line of /proc/<pid>/status, such as "VmRSS", as its number.
  long status(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }
  // The next line, or null after five seconds without one.
  json next() {
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return json::parse(line);
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return nullptr;
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return nullptr;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Lines until one satisfies `match`; that line, or null.
  template <class F>
  json until(F match) {
    for (json line = next(); !line.is_null(); line = next()) {
      if (match(line)) return line;
    }
    return nullptr;
  }
  json answer(int id) {
    return until([&](const json& l) { return l.contains("id") && l["id"] == id; });
  }
  int finish() {
    ::close(to_);
    to_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

TEST(LocalDriver, RunsCommandsAndReportsEvents) {
  char tmpl[] = "/tmp/quillfen-driver-XXXXXX";
  fs::path base = ::mkdtemp(tmpl);
  fs::create_directories(base / "project/notes");
  std::ofstream(base / "project/a.md") << "# A\n";
  {
    Driver driver((base / "data").string());
    driver.send({{"id", 1}, {"dialogs", {(base / "project").string()}}});
    EXPECT_EQ(driver.answer(1), json({{"id", 1}, {"ok", nullptr}}));
    driver.send({{"id", 2}, {"command", {{"kind", "pick"}}}});
    json opened = driver.answer(2);
    ASSERT_TRUE(opened.contains("ok")) << opened;
    const std::string id = opened["ok"]["id"];
    EXPECT_EQ(opened["ok"]["watching"], true);

    driver.send({{"id", 3}, {"command", {"read", id, "a.md"}}});
    EXPECT_EQ(driver.answer(3)["ok"]["text"], "# A\n");
    // Held bytes are handed over once.
    driver.send({{"id", 31}, {"command", {{"kind", "readHeld"}, {"id", id}, {"paths", {"a.md"}}}}});
    const json held = driver.answer(31);
    ASSERT_TRUE(held.contains("ok")) << held;
    for (const auto& [line, want] : {std::pair{32, json({{"id", 32}, {"ok", "IyBBCg=="}})},
                                     std::pair{33, json({{"id", 33}, {"err", "driver: no bytes held under that ticket"}})}}) {
      driver.send({{"id", line}, {"held", held["ok"]["ticket"]}});
      EXPECT_EQ(driver.answer(line), want);
    }
    driver.send({{"id", 34}, {"held", 7}});
    EXPECT_EQ(driver.answer(34)["err"], "driver: no bytes held under that ticket");
    driver.send({{"id", 4}, {"command", {{"kind", "tree"}, {"id", id}, {"path", "x"}}}});
    EXPECT_EQ(driver.answer(4)["err"],
              "invalid args `command` for command `local`: unknown field `path`, expected `id`");

    std::ofstream(base / "project/notes/new.md") << "n";
    json event = driver.until([](const json& l) { return l.contains("event"); });
    EXPECT_EQ(event, json({{"event", "disk-changed"}, {"payload", {{"id", id}, {"paths", {"notes/new.md"}}, {"scan", true}}}}));

    driver.send({{"id", 5}, {"command", {{"kind", "show"}, {"id", id}, {"path", "a.md"}, {"open", true}}}});
    json opener = driver.until([](const json& l) { return l.value("event", "") == "opener"; });
    EXPECT_EQ(opener["payload"]["action"], "open");
    EXPECT_EQ(driver.answer(5)["ok"], nullptr);

    // A fault under the lock breaks it for the rest of the run.
    driver.send({{"id", 6}, {"fault", "files.locked"}, {"action", "throw"}});
    EXPECT_EQ(driver.answer(6)["ok"], nullptr);
    driver.send({{"id", 7}, {"command", {{"kind", "recent"}}}});
    EXPECT_EQ(driver.answer(7)["err"], "storage");
    driver.send({{"id", 8}, {"fault", "files.locked"}, {"action", nullptr}});
    driver.answer(8);
    driver.send({{"id", 9}, {"command", {{"kind", "recent"}}}});
    EXPECT_EQ(driver.answer(9)["err"], "storage");
    EXPECT_EQ(driver.finish(), 0);
  }
  // The next run finds the grant in the same data folder.
  {
    Driver driver((base / "data").string());
    driver.send({{"id", 1}, {"command", {{"kind", "recent"}}}});
    json recent = driver.answer(1);
    ASSERT_EQ(recent["ok"].size(), 1u) << recent;
    EXPECT_EQ(recent["ok"][0][1], fs::canonical(base / "project").string());
    EXPECT_EQ(driver.finish(), 0);
  }
  fs::remove_all(base);
}

class LocalDriverLines : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillfen-driver-XXXXXX";
    base = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(base); }
  fs::path base;
};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One line nested deep enough used to take the driver down, in any member.
TEST_F(LocalDriverLines, NestingPastTheBoundIsRefused) {
  Driver driver((base / "data").string());
  const std::string too_deep = "invalid args `command` for command `local`: recursion limit exceeded";
  struct Row {
    std::string line;
    json want;
  };
  // `command` and 127 arrays inside it make 128 levels.
  const Row rows[] = {
      {R"({"id":1,"command":{"kind":"recent","x":)" + nested(127) + "}}", {{"id", 1}, {"ok", json::array()}}},
      {R"({"id":2,"command":{"kind":"recent","x":)" + nested(128) + "}}", {{"id", 2}, {"err", too_deep}}},
      {R"({"id":3,"command":{"kind":"recent","x":)" + nested(100'000) + "}}", {{"id", 3}, {"err", too_deep}}},
      {R"({"command":{"kind":"recent"},"id":)" + nested(100'000) + "}",
       {{"id", nullptr}, {"err", "driver: id nests too deep"}}},
      {R"({"id":5,"command":{"kind":"recent"}})", {{"id", 5}, {"ok", json::array()}}},
  };
  for (const auto& row : rows) {
    driver.send_text(row.line);
    EXPECT_EQ(driver.next(), row.want) << row.line.substr(0, 60);
  }
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(LocalDriverLines, AdvanceTakesOnlyWholeMillisecondsThatFit) {
  Driver driver((base / "data").string());
  const json refused[] = {1.5, -1, "5", 1e30, 18446744073709551615u, 86'400'000'000'001LL, nullptr};
  int id = 0;
  for (const auto& ms : refused) {
    driver.send({{"id", ++id}, {"advance", ms}});
    json answer = driver.answer(id);
    EXPECT_TRUE(answer.value("err", "").starts_with("driver: advance")) << ms << " " << answer;
  }
  driver.send({{"id", ++id}, {"advance", 86'400'000'000LL}});
  EXPECT_EQ(driver.answer(id), json({{"id", id}, {"ok", nullptr}}));
  // The whole must fit too.
  driver.send({{"id", ++id}, {"advance", 1}});
  EXPECT_TRUE(driver.answer(id).contains("err"));
  EXPECT_EQ(driver.finish(), 0);
}

// Every command runs on a thread of its own; a finished one must not keep its memory until the
// end of the input.
TEST_F(LocalDriverLines, MemoryStaysFlatOverTenThousandCommands) {
  Driver driver((base / "data").string());
  // A batch and all its answers (not `wait`, which joins every thread itself).
  auto batch = [&](int first) {
    for (int i = first; i < first + 1000; ++i) driver.send({{"id", i}, {"command", {{"kind", "recent"}}}});
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(driver.next().contains("ok"));
  };
  batch(0);
  batch(1000);
  const long before = driver.status("VmRSS");
  for (int first = 2000; first < 10'000; first += 1000) batch(first);
  const long after = driver.status("VmRSS");
  ASSERT_GT(before, 0);
  EXPECT_LT(after - before, 16 * 1024) << before << " kB, then " << after << " kB";
  EXPECT_EQ(driver.finish(), 0);
}

// The driver copies the device database's log into its file after a long store's answer, as the
// program does: stores of large bodies one after another leave a log of about one body.
TEST_F(LocalDriverLines, LogCopiedAfterLargeStores) {
  Driver driver((base / "data").string());
  const std::string body(5'000'000, 'b');
  for (int id = 1; id <= 3; ++id) {
    driver.send({{"id", id}, {"command", {{"kind", "store"}, {"changes", {{{"key", "k" + std::to_string(id)}, {"value", body}}}}}}});
    EXPECT_EQ(driver.answer(id), json({{"id", id}, {"ok", nullptr}}));
    // `wait` joins the command's thread, the copy after its answer included.
    driver.send({{"id", 100 + id}, {"wait", true}});
    driver.answer(100 + id);
  }
  EXPECT_LT(fs::file_size(base / "data/workspace.sqlite3-wal"), body.size() * 3 / 2);
  EXPECT_GE(fs::file_size(base / "data/workspace.sqlite3"), 2 * body.size());
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
