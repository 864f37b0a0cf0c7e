// The `local` kinds `tree`, `readMany` and `changedFiles` end to end through the command layer
// (the argument decoded, the lock, the folder check, the run, the answer built; then also the
// answer written as JSON text, which the framework does before it replies; for `changedFiles`
// the message text read first, as the application reads it), against the file layer doing the
// same work in the same run: one walk_tree per folder, read_many in batches of 128,
// fingerprint_many per request of 1,024 pages with their identities, and fingerprint_many of
// every page hashed, as one request with the hashes. Prints the median of several rounds and the
// command layer's extra time. The command layer answers pages unchanged since an earlier round
// hashed them from the hash memo, as the application does; the file layer reads every one.
//
// bench_local [pages=10000] [rounds=7] [dir]   (dir: an existing corpus; else a temporary one)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/result.h"
#include "desktop/json_text.h"
#include "folder/storage/storage.h"
#include "native/files/local.h"

namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::size_t kCheckBatch = 1024;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "bench_local: " << what << "\n";
  std::exit(1);
}

// The file layer: every folder listed as the tree command lists it.
std::size_t layer_tree(const storage::FolderRoot& root, std::vector<std::string>* pages) {
  std::size_t entries = 0;
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    auto walked = storage::walk_tree(root, folder, storage::WalkOptions{{}, storage::ScanMode::Tree});
    if (!walked) fail("walk_tree");
    for (auto& e : walked->entries) {
      ++entries;
      if (e.dir) folders.push_back(e.path);
      else if (pages && storage::is_text_path(e.path)) pages->push_back(e.path);
    }
  }
  return entries;
}

std::size_t layer_read(const storage::FolderRoot& root, const std::vector<std::vector<std::string>>& batches) {
  std::size_t read = 0;
  for (const auto& batch : batches) {
    auto items = storage::read_many(root, batch);
    if (!items || items->size() != batch.size()) fail("read_many");
    read += items->size();
  }
  return read;
}

// One command from its argument object, as the framework hands it over, to its answer; with
// `text`, the answer is also written as JSON text, as the framework does before replying.
std::size_t command_layer(files::Local& local, const json& args, bool text) {
  json copy = args;
  auto command = files::decode_command(std::move(copy["command"]));
  if (!command) fail("decode: " + command.error());
  auto answer = files::run_local_blocking(local, *command);
  if (!answer) fail("run: " + answer.error());
  return text ? desktop::json_text(*answer).size() : answer->size();
}

json answer_of(files::Local& local, const json& args) {
  json copy = args;
  auto command = files::decode_command(std::move(copy["command"]));
  if (!command) fail("decode: " + command.error());
  auto answer = files::run_local_blocking(local, *command);
  if (!answer) fail("run: " + answer.error());
  return std::move(*answer);
}

// The median time of each run, the runs taking turns in every round so that they meet the same
// conditions.
std::vector<double> interleaved(int rounds, const std::vector<std::function<void()>>& runs) {
  for (const auto& run : runs) run();  // warm the caches
  std::vector<std::vector<double>> times(runs.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      auto start = BenchClock::now();
      runs[i]();
      times[i].push_back(std::chrono::duration<double>(BenchClock::now() - start).count());
    }
  }
  std::vector<double> out;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    out.push_back(t[t.size() / 2]);
  }
  return out;
}

void row(const char* name, std::size_t files, double seconds, double baseline) {
  std::printf("  %-46s %9.0f files/s  %8.2f ms", name, static_cast<double>(files) / seconds, seconds * 1000);
  if (baseline > 0) std::printf("  %+6.1f%% over the file layer", (seconds / baseline - 1) * 100);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t pages = argc > 1 ? std::stoul(argv[1]) : 10000;
  int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
  char tmpl[] = "/tmp/quillfen-bench-local-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path work = tmpl;
  fs::path dir = argc > 3 ? fs::path(argv[3]) : work / "project";
  if (argc <= 3) {
    bench::CorpusOptions options;
    options.pages = pages;
    bench::make_corpus(dir, options);
  }

  auto root = storage::open_root(dir.string());
  if (!root) fail("open_root");
  std::vector<std::string> page_paths;
  const std::size_t entries = layer_tree(*root, &page_paths);
  std::vector<std::vector<std::string>> batches;
  for (std::size_t i = 0; i < page_paths.size(); i += storage::kReadManyPaths) {
    batches.emplace_back(page_paths.begin() + static_cast<std::ptrdiff_t>(i),
                         page_paths.begin() + static_cast<std::ptrdiff_t>(std::min(page_paths.size(), i + storage::kReadManyPaths)));
  }

  files::Host host;
  std::string chosen = dir.string();
  host.pick_folder = [&] { return std::optional<std::string>(chosen); };
  auto local = files::make_local((work / "data").string(), std::move(host));
  if (!local) fail(local.error());
  const std::string id = answer_of(**local, json{{"command", {{"kind", "pick"}}}})["id"];
  const json tree_args = {{"command", {{"kind", "tree"}, {"id", id}}}};
  std::vector<json> read_args;
  for (const auto& batch : batches) read_args.push_back({{"command", {{"kind", "readMany"}, {"id", id}, {"paths", batch}}}});

  // Both sides list and read the same files.
  const json tree = answer_of(**local, tree_args);
  if (tree["entries"].size() != entries) fail("the command lists " + std::to_string(tree["entries"].size()) + " entries");
  std::size_t answered = 0;
  for (const auto& args : read_args) {
    const json items = answer_of(**local, args);
    for (const auto& item : items) {
      if (!item["file"].is_object()) fail("readMany item " + item.dump());
      ++answered;
    }
  }
  if (answered != page_paths.size()) fail("readMany answered " + std::to_string(answered) + " pages");

  // changedFiles as the access check of a plan sends it: every page with its identity, 1,024 a
  // request, each request's message text read as the application reads it.
  std::map<std::string, std::string> ids;
  auto prints = storage::fingerprint_many(*root, page_paths);
  if (!prints) fail("fingerprint_many");
  for (std::size_t i = 0; i < page_paths.size(); ++i) {
    if (!(*prints)[i] || !*(*prints)[i]) fail("fingerprint of " + page_paths[i]);
    ids[page_paths[i]] = (*(*prints)[i])->file_id;
  }
  // Each request in both forms the command takes: the lists of paths and identities, and the
  // lines of one text, which the page script sends beside the message text (32,768 characters
  // or more) for the application to place without reading it.
  struct Message {
    std::string text;
    std::vector<std::string> side;
  };
  std::vector<Message> listed_texts;
  std::vector<Message> lined_texts;
  std::vector<std::vector<std::string>> check_batches;
  std::vector<std::vector<std::optional<std::string>>> check_known;
  const auto message = [](json command, std::vector<std::string> side) {
    return Message{json{{"token", "t"}, {"cmd", "local"}, {"args", {{"command", std::move(command)}}}}.dump(), std::move(side)};
  };
  for (std::size_t i = 0; i < page_paths.size(); i += kCheckBatch) {
    auto& batch = check_batches.emplace_back(page_paths.begin() + static_cast<std::ptrdiff_t>(i),
                                             page_paths.begin() + static_cast<std::ptrdiff_t>(std::min(page_paths.size(), i + kCheckBatch)));
    json fids = json::array();
    auto& known = check_known.emplace_back();
    std::string lines;
    for (const auto& path : batch) {
      fids.push_back(ids.at(path));
      known.emplace_back(ids.at(path));
      lines += path + "\t" + ids.at(path) + "\n";
    }
    json hashes = json::array();
    for (std::size_t k = 0; k < batch.size(); ++k) hashes.push_back(nullptr);
    listed_texts.push_back(message({{"kind", "changedFiles"}, {"id", id}, {"paths", batch}, {"hashes", hashes}, {"fileIds", fids}}, {}));
    const bool beside = lines.size() >= 32768;
    json text = beside ? json{{std::string(desktop::kSideMark), 0}} : json(lines);
    lined_texts.push_back(message({{"kind", "changedFiles"}, {"id", id}, {"paths", json::array()}, {"hashes", json::array()}, {"byIdentity", text}},
                                  beside ? std::vector<std::string>{lines} : std::vector<std::string>{}));
  }
  // changedFiles as the board export's disk check sends it: every file with its hash in one
  // request, as lists and as the lines of one text.
  json hash_paths = json::array();
  json hash_list = json::array();
  std::string hash_lines;
  for (std::size_t i = 0; i < page_paths.size(); ++i) {
    const std::string& path = page_paths[i];
    const std::string& hash = (*(*prints)[i])->hash;
    hash_paths.push_back(path);
    hash_list.push_back(hash);
    hash_lines += path + "\t" + hash + "\n";
  }
  const Message hash_listed = message({{"kind", "changedFiles"}, {"id", id}, {"paths", hash_paths}, {"hashes", hash_list}}, {});
  const Message hash_lined = message({{"kind", "changedFiles"}, {"id", id}, {"paths", json::array()}, {"hashes", json::array()},
                                      {"byHash", json{{std::string(desktop::kSideMark), 0}}}},
                                     {hash_lines});
  std::size_t listed_bytes = 0;
  std::size_t lined_bytes = 0;
  for (const auto& m : listed_texts) listed_bytes += m.text.size();
  for (const auto& m : lined_texts) {
    lined_bytes += m.text.size();
    for (const auto& side : m.side) lined_bytes += side.size();
  }
  const auto check_command = [&](const Message& m, bool parse_only) {
    auto parsed = desktop::parse_json(m.text, desktop::kArgumentDepth + 2);
    std::vector<std::string> side = m.side;
    if (!side.empty() && !desktop::place_side_strings(parsed.value["args"], side)) fail("side strings");
    if (parse_only) return;
    auto command = files::decode_command(std::move(parsed.value["args"]["command"]));
    if (!command) fail("decode: " + command.error());
    auto answer = files::run_local_blocking(**local, *command);
    if (!answer || !answer->empty()) fail("changedFiles: " + (answer ? answer->dump() : answer.error()));
  };

  std::printf("local: %zu pages, %zu entries, %zu readMany calls, median of %d rounds\n", page_paths.size(), entries,
              read_args.size(), rounds);
  const std::vector<std::function<void()>> tree_runs = {
      [&] { layer_tree(*root, nullptr); },
      [&] { command_layer(**local, tree_args, false); },
      [&] { command_layer(**local, tree_args, true); },
  };
  const std::vector<std::function<void()>> read_runs = {
      [&] { layer_read(*root, batches); },
      [&] {
        for (const auto& args : read_args) command_layer(**local, args, false);
      },
      [&] {
        for (const auto& args : read_args) command_layer(**local, args, true);
      },
  };
  const std::vector<std::function<void()>> check_runs = {
      [&] {
        for (std::size_t k = 0; k < check_batches.size(); ++k) storage::fingerprint_many(*root, check_batches[k], check_known[k]);
      },
      [&] {
        for (const auto& m : listed_texts) check_command(m, true);
      },
      [&] {
        for (const auto& m : listed_texts) check_command(m, false);
      },
      [&] {
        for (const auto& m : lined_texts) check_command(m, true);
      },
      [&] {
        for (const auto& m : lined_texts) check_command(m, false);
      },
  };
  const std::vector<std::function<void()>> hash_runs = {
      [&] { storage::fingerprint_many(*root, page_paths); },
      [&] { check_command(hash_listed, true); },
      [&] { check_command(hash_listed, false); },
      [&] { check_command(hash_lined, true); },
      [&] { check_command(hash_lined, false); },
  };
  auto tree_times = interleaved(rounds, tree_runs);
  auto read_times = interleaved(rounds, read_runs);
  auto check_times = interleaved(rounds, check_runs);
  auto hash_times = interleaved(rounds, hash_runs);
  std::printf("tree (files = entries)\n");
  row("file layer: walk_tree per folder", entries, tree_times[0], 0);
  row("command layer: decode, lock, run, answer", entries, tree_times[1], tree_times[0]);
  row("  and the answer written as JSON text", entries, tree_times[2], tree_times[0]);
  std::printf("readMany (files = pages)\n");
  row("file layer: read_many, batches of 128", page_paths.size(), read_times[0], 0);
  row("command layer: decode, lock, run, answer", page_paths.size(), read_times[1], read_times[0]);
  row("  and the answer written as JSON text", page_paths.size(), read_times[2], read_times[0]);
  std::printf("changedFiles by identity (files = pages; %zu requests of %zu)\n", check_batches.size(), kCheckBatch);
  row("file layer: fingerprint_many per request", page_paths.size(), check_times[0], 0);
  std::printf("  as lists (%zu bytes of message text)\n", listed_bytes);
  row("  message text read", page_paths.size(), check_times[1], 0);
  row("  command layer: read, decode, lock, run, answer", page_paths.size(), check_times[2], check_times[0]);
  std::printf("  as lines (%zu bytes of message text, the lines beside it)\n", lined_bytes);
  row("  message text read", page_paths.size(), check_times[3], 0);
  row("  command layer: read, decode, lock, run, answer", page_paths.size(), check_times[4], check_times[0]);
  std::printf("changedFiles by hash (files = pages; one request)\n");
  row("file layer: fingerprint_many", page_paths.size(), hash_times[0], 0);
  std::printf("  as lists (%zu bytes of message text)\n", hash_listed.text.size());
  row("  message text read", page_paths.size(), hash_times[1], 0);
  row("  command layer: read, decode, lock, run, answer", page_paths.size(), hash_times[2], hash_times[0]);
  std::printf("  as lines (%zu bytes of message text, the lines beside it)\n", hash_lined.text.size() + hash_lines.size());
  row("  message text read", page_paths.size(), hash_times[3], 0);
  row("  command layer: read, decode, lock, run, answer", page_paths.size(), hash_times[4], hash_times[0]);
  bench::result({"local tree of " + std::to_string(entries) + " entries, with its JSON answer", tree_times[2] * 1000, "ms", tree_times[0] * 1000, "", std::nullopt});
  bench::result({"local readMany of " + std::to_string(page_paths.size()) + " pages, with its JSON answer", read_times[2] * 1000, "ms", read_times[0] * 1000, "",
                 std::nullopt});
  bench::result({"local changedFiles of " + std::to_string(page_paths.size()) + " pages by identity, as lines, from the message text", check_times[4] * 1000, "ms",
                 check_times[0] * 1000, "", std::nullopt});
  bench::result({"local changedFiles of " + std::to_string(page_paths.size()) + " pages by hash, as lines, from the message text", hash_times[4] * 1000, "ms",
                 hash_times[0] * 1000, "", std::nullopt});

  local->reset();
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
