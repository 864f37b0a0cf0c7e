// quillfen_local_driver: the `local` command of the host driven by JSON lines, so that tests of
// the web client can use the real folder store without a window. Testing builds only.
//
//   quillfen_local_driver [--data DIR]
//
// DIR (else $QUILLFEN_LOCAL_DATA) is the data folder; the device database workspace.sqlite3 is
// opened or created there, with the folder and its parents.
//
// Input: one JSON object per line.
//   {"id": n, "command": C}         runs `local` with the argument object {"command": C}: every
//                                   member but `id` is the argument object as the page sends
//                                   it, decoded and run by the same code as in the program.
//                                   Commands run at once, each on its own thread, and answer in
//                                   the order they finish.
//   {"id": n, "dialogs": [A, ...]}  queues answers for the next dialogs (folder picker and save
//                                   dialog alike), in order: a path, or null for cancel. A
//                                   dialog with no answer queued is cancelled.
//   {"id": n, "opener": B}          whether opening and revealing succeed from now on (true at
//                                   first); each attempt is reported as an "opener" event.
//   {"id": n, "fault": NAME, "action": "throw" | "exit" | null}
//                                   arms the fault point NAME: "throw" makes the code that
//                                   reaches it fail with an exception, "exit" ends the process at
//                                   once with code 99; null disarms it.
//   {"id": n, "advance": MS}        moves the clock of export targets forward by MS milliseconds
//                                   (a whole number; in all at most kMaxAdvanceMs).
//   {"id": n, "wait": true}         answers null once every command started before it answered.
//   {"id": n, "held": T}            answers the bytes a `readHeld` held under the ticket T, as
//                                   base64, as the program hands them to the page's fetch: once.
// Every verb but a command answers at once, before the next line is read. A line is read as the
// program reads a page's message: an argument may nest 128 levels.
//
// Output: one JSON object per line.
//   {"id": n, "ok": V}              the answer V of a command (null for the verbs)
//   {"id": n, "err": "text"}        the error text of a command, or "driver: ..." for a bad line
//   {"event": "disk-changed", "payload": {"id": ..., "paths": [...], "scan": ...}}
//   {"event": "opener", "payload": {"action": "open" | "reveal", "path": P}}
//
// At the end of the input the driver waits for the running commands, closes the open folder
// (its watcher stops) and exits with 0. It exits with 2 when the data folder cannot be opened.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app.h"
#include "desktop/held.h"
#include "desktop/json_text.h"
#include "folder/journal/text.h"
#include "folder/fault.h"
#include "native/files/local.h"
#include "native/lib/dispatch.h"

namespace {

using nlohmann::json;

std::mutex out_mutex;

// A thousand days: far past any export lifetime, and far from overflowing the clock.
constexpr long long kMaxAdvanceMs = 1000LL * 24 * 3600 * 1000;

void write_line(const json& line) {
  std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(out_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Script {
  std::mutex mutex;
  std::deque<std::optional<std::string>> dialogs;
  std::atomic<bool> opener_ok{true};
  std::atomic<long long> advanced_ms{0};

  std::optional<std::string> next_dialog() {
    std::lock_guard lock(mutex);
    if (dialogs.empty()) return std::nullopt;
    auto answer = std::move(dialogs.front());
    dialogs.pop_front();
    return answer;
  }
  bool opener(const char* action, const std::string& path) {
    write_line(json{{"event", "opener"}, {"payload", {{"action", action}, {"path", path}}}});
    return opener_ok.load();
  }
};

json answer_of(const json& id, const std::expected<json, std::string>& answer) {
  return answer ? json{{"id", id}, {"ok", *answer}} : json{{"id", id}, {"err", answer.error()}};
}

std::expected<json, std::string> run_command(files::Local& local, json args) {
  desktop::Invoke invoke;
  invoke.cmd = "local";
  invoke.args = std::move(args);
  auto command = shell::decode_local(invoke);
  if (!command) return std::unexpected(command.error());
  try {
    return files::run_local_blocking(local, *command);
  } catch (...) {
    // As in the program: a task that ended with a fault answers "storage".
    return std::unexpected("storage");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string data;
  if (const char* env = std::getenv("QUILLFEN_LOCAL_DATA")) data = env;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--data" && i + 1 < argc) data = argv[++i];
  }
  if (data.empty()) {
    std::cerr << "quillfen_local_driver: no data folder (--data DIR or QUILLFEN_LOCAL_DATA)\n";
    return 2;
  }

  Script script;
  files::Host host;
  host.pick_folder = [&] { return script.next_dialog(); };
  host.save_file = [&](const std::string&) { return script.next_dialog(); };
  host.open_path = [&](const std::string& path) { return script.opener("open", path); };
  host.reveal_path = [&](const std::string& path) { return script.opener("reveal", path); };
  host.emit = [](const std::string& event, const json& payload) {
    write_line(json{{"event", event}, {"payload", payload}});
  };
  host.now = [&] { return files::Clock::now() + std::chrono::milliseconds(script.advanced_ms.load()); };
  // One page, which never reloads.
  desktop::HeldBytes held;
  host.hold = [&held](const std::string& ticket, std::string bytes) {
    return held.hold(ticket, std::move(bytes), 0, desktop::HeldBytes::Clock::now());
  };
  auto local = files::make_local(data, std::move(host));
  if (!local) {
    std::cerr << "quillfen_local_driver: " << local.error() << "\n";
    return 2;
  }

  // Finished commands are joined as the input goes on, so a long run keeps only the threads
  // that still work.
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Task> running;
  auto reap = [&](bool all) {
    std::erase_if(running, [&](Task& task) {
      if (!all && !task.done->load()) return false;
      task.thread.join();
      return true;
    });
  };
  auto wait_all = [&] { reap(true); };
  std::string line;
  while (std::getline(std::cin, line)) {
    reap(false);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // The line is the argument object of a command, plus `id`.
    auto [message, too_deep] = desktop::parse_json(line, desktop::kArgumentDepth + 1);
    if (!message.is_object()) {
      write_line(json{{"id", nullptr}, {"err", "driver: not a JSON object"}});
      continue;
    }
    json id = message.contains("id") ? message["id"] : json(nullptr);
    message.erase("id");
    if (too_deep) {
      const std::string& key = too_deep->empty() ? std::string() : too_deep->front();
      if (key == "id") {
        write_line(json{{"id", nullptr}, {"err", "driver: id nests too deep"}});
      } else {
        desktop::Invoke invoke;
        invoke.cmd = "local";
        write_line(json{{"id", id}, {"err", invoke.invalid_args(key, desktop::kTooDeep)}});
      }
      continue;
    }
    if (message.contains("dialogs")) {
      std::lock_guard lock(script.mutex);
      for (const auto& d : message["dialogs"]) {
        script.dialogs.push_back(d.is_string() ? std::optional<std::string>(d.get<std::string>()) : std::nullopt);
      }
      write_line(json{{"id", id}, {"ok", nullptr}});
    } else if (message.contains("opener")) {
      script.opener_ok = message["opener"].is_boolean() && message["opener"].get<bool>();
      write_line(json{{"id", id}, {"ok", nullptr}});
    } else if (message.contains("fault")) {
      if (!message["fault"].is_string()) {
        write_line(json{{"id", id}, {"err", "driver: fault needs a name"}});
        continue;
      }
      std::string name = message["fault"];
      json action = message.value("action", json(nullptr));
      if (action == "throw") {
        fault::arm(name, [name] { throw std::runtime_error("fault point " + name); });
      } else if (action == "exit") {
        fault::arm(name, [] { ::_exit(99); });
      } else {
        fault::disarm(name);
      }
      write_line(json{{"id", id}, {"ok", nullptr}});
    } else if (message.contains("advance")) {
      const json& ms = message["advance"];
      const long long total = script.advanced_ms.load();
      if (!ms.is_number_integer() || (ms.is_number_unsigned() && ms.get<std::uint64_t>() > kMaxAdvanceMs) ||
          ms.get<long long>() < 0 || ms.get<long long>() > kMaxAdvanceMs - total) {
        write_line(json{{"id", id}, {"err", "driver: advance needs whole milliseconds, at most " +
                                                std::to_string(kMaxAdvanceMs - total) + " more"}});
        continue;
      }
      script.advanced_ms += ms.get<long long>();
      write_line(json{{"id", id}, {"ok", nullptr}});
    } else if (message.contains("held")) {
      const json& ticket = message["held"];
      auto bytes = ticket.is_string() ? held.take(ticket.get<std::string>(), 0, desktop::HeldBytes::Clock::now())
                                      : std::nullopt;
      if (bytes) write_line(json{{"id", id}, {"ok", journal::encode_base64(*bytes)}});
      else write_line(json{{"id", id}, {"err", "driver: no bytes held under that ticket"}});
    } else if (message.contains("wait")) {
      wait_all();
      write_line(json{{"id", id}, {"ok", nullptr}});
    } else {
      auto done = std::make_shared<std::atomic<bool>>(false);
      running.push_back(Task{std::thread([&local = **local, id, args = std::move(message), done]() mutable {
                                write_line(answer_of(id, run_command(local, std::move(args))));
                                files::copy_log_after(local);
                                done->store(true);
                              }),
                              done});
    }
  }
  wait_all();
  if (auto state = (*local)->lock()) files::close_folder(**state);
  return 0;
}
