#pragma once
// The fixture of the `local` tests: a temporary data folder with a real device database, project
// folders beside it, scripted dialogs, a recording opener and the emitted events.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "folder/fault.h"
#include "folder/storage/root.h"
#include "native/files/local.h"
#include "native/lib/dispatch.h"

namespace files::testing {

namespace fs = std::filesystem;
using nlohmann::json;

class LocalFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillfen-local-XXXXXX";
    base = ::mkdtemp(tmpl);
    Host host;
    host.pick_folder = [this] { return next_dialog("folder"); };
    host.save_file = [this](const std::string& name) { return next_dialog("save " + name); };
    host.open_path = [this](const std::string& p) { return opener("open", p); };
    host.reveal_path = [this](const std::string& p) { return opener("reveal", p); };
    host.emit = [this](const std::string& event, const json& payload) {
      if (on_emit) on_emit();
      std::lock_guard lock(mutex);
      events.push_back(json{{"event", event}, {"payload", payload}});
      changed.notify_all();
    };
    host.now = [this] { return Clock::now() + std::chrono::milliseconds(advanced_ms.load()); };
    host.hold = [this](const std::string& ticket, std::string bytes) {
      std::lock_guard lock(mutex);
      if (!hold_ok) return false;
      held[ticket] = std::move(bytes);
      return true;
    };
    auto made = make_local((base / "data").string(), std::move(host));
    ASSERT_TRUE(made) << made.error();
    local = std::move(*made);
  }

  void TearDown() override {
    fault::disarm_all();
    local.reset();
    std::error_code ec;
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base, ec);
  }

  // A project folder beneath the fixture, with the given files.
  fs::path project(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    fs::path dir = base / name;
    fs::create_directories(dir);
    for (const auto& [rel, bytes] : files) write(dir / rel, bytes);
    return dir;
  }
  static void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs one command from its JSON form through the command's decoding and locking rules:
  // the answer as JSON text, or "!" and the error text.
  std::string run_args(json args) {
    desktop::Invoke invoke;
    invoke.cmd = "local";
    invoke.args = std::move(args);
    auto command = shell::decode_local(invoke);
    if (!command) return "!" + command.error();
    std::expected<json, std::string> answer;
    try {
      answer = run_local_blocking(*local, *command);
    } catch (...) {
      answer = std::unexpected("storage");
    }
    return answer ? answer->dump() : "!" + answer.error();
  }
  std::string run(json command) { return run_args(json{{"command", std::move(command)}}); }
  std::string run_text(const std::string& command_text) { return run(json::parse(expand(command_text))); }
  json run_ok(json command) {
    std::string out = run(std::move(command));
    EXPECT_FALSE(out.starts_with("!")) << out;
    return out.starts_with("!") ? json() : json::parse(out);
  }

  // Opens `dir` through the folder picker; the answer, or null when that failed.
  json open_by_pick(const fs::path& dir) {
    dialogs.push_back(dir.string());
    return run_ok(json{{"kind", "pick"}});
  }
  std::string id_of(const fs::path& dir) {
    auto root = storage::open_root(dir.string());
    return root ? root->id : std::string();
  }
  // Text with every `$NAME` of `vars` replaced by its value.
  std::string expand(std::string text) const {
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
      for (std::size_t at = text.find(it->first); at != std::string::npos; at = text.find(it->first, at)) {
        text.replace(at, it->first.size(), it->second);
        at += it->second.size();
      }
    }
    return text;
  }

  // The events seen so far, after waiting until at least `count` arrived or `wait` passed.
  std::vector<json> wait_events(std::size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, wait, [&] { return events.size() >= count; });
    return events;
  }
  // Waits until an event satisfying `match` arrived; false after `wait`, which allows for a
  // sanitizer build on a loaded machine: a passing wait ends at the event.
  template <class F>
  bool wait_for_event(F match, std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
    std::unique_lock lock(mutex);
    std::size_t next = 0;
    return changed.wait_for(lock, wait, [&] {
      for (; next < events.size(); ++next) {
        if (match(events[next]["payload"])) return true;
      }
      return false;
    });
  }
  void clear_events() {
    std::lock_guard lock(mutex);
    events.clear();
  }

  std::optional<std::string> next_dialog(const std::string& what) {
    std::lock_guard lock(mutex);
    dialog_log.push_back(what);
    if (dialogs.empty()) return std::nullopt;
    auto answer = dialogs.front();
    dialogs.pop_front();
    return answer;
  }
  bool opener(const std::string& action, const std::string& path) {
    std::lock_guard lock(mutex);
    opened.push_back(action + " " + path);
    return opener_ok;
  }

  fs::path base;
  std::shared_ptr<Local> local;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::optional<std::string>> dialogs;
  std::vector<std::string> dialog_log;  // "folder", or "save " and the suggested name
  std::vector<std::string> opened;      // "open PATH" or "reveal PATH"
  bool opener_ok = true;
  bool hold_ok = true;
  std::map<std::string, std::string> held;  // the bytes held for the page, by ticket
  std::vector<json> events;
  std::function<void()> on_emit;  // runs on the watcher's thread before an event is kept
  std::atomic<long long> advanced_ms{0};
  std::map<std::string, std::string> vars;
};

}  // namespace files::testing
