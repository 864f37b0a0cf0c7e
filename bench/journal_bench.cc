// Journaled commits against their floor, in the same run on the same disk; prints the median
// (p50) time of each and the ratio.
// - 1, 10, 100 and 1,000 page replacements; the floor replaces the same pages by plain fsync'd
//   create-and-rename, with no database and no checks.
// - 100, 1,000 and 20,000 new pages spread over four folders; the floor writes the same number
//   of files by fsync'd create-and-rename and then fsyncs each folder once.
// - 1,000 and 10,000 new card side files with a cache entry each and the project's index, as a
//   board copy commits them (the index binds the commit to the project, so its writes check the
//   project marker); the floor writes the same files as for new pages.
//
// bench_journal [rounds=15] [parent folder of the temporary corpus=/tmp]; BENCH_ONLY=changed, new or cards
// (comma separated) runs only those parts.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/result.h"
#include "folder/journal/journal.h"
#include "folder/storage/storage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

struct Page {
  std::string path;
  std::string text;
  std::string hash;
  std::string id;
};

bool wanted(const char* part) {
  const char* only = std::getenv("BENCH_ONLY");
  if (only == nullptr || *only == '\0') return true;
  std::string list = std::string(",") + only + ",";
  return list.find(std::string(",") + part + ",") != std::string::npos;
}

double p50(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// One journaled commit replacing the first `n` pages; their expectations are refreshed from
// the result so the next round starts from what is on disk.
double journaled(journal::Database& db, const storage::FolderRoot& root, std::vector<Page>& pages, std::size_t n,
                 int round) {
  journal::Commit change;
  change.writes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    pages[i].text += "\nedit " + std::to_string(round);
    change.writes.push_back(journal::Write{pages[i].path, pages[i].hash, pages[i].id, pages[i].text});
  }
  auto start = Clock::now();
  auto result = journal::commit(db, root, change);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result) fail("commit: " + storage::folder_error_text(result.error()));
  for (std::size_t i = 0; i < n; ++i) {
    pages[i].hash = *result->hashes[i];
    pages[i].id = *result->ids[i];
  }
  return seconds;
}

// A floor's write: a temporary file beside the target, fsync'd and renamed over it.
void plain_write(const std::string& target, const std::string& text) {
  std::string temp = target + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + temp);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("write");
  if (::fsync(fd) != 0) fail("fsync");
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename");
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) fail("fsync folder");
  ::close(fd);
}

// The floor: write a temporary file beside each page, fsync it and rename it over the page.
double plain(const fs::path& dir, std::vector<Page>& pages, std::size_t n, int round) {
  std::vector<std::string> texts(n);
  for (std::size_t i = 0; i < n; ++i) texts[i] = pages[i].text + "\nplain " + std::to_string(round);
  auto start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    plain_write((dir / pages[i].path).string(), texts[i]);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kNewFolders = 4;

std::string new_page_text(std::size_t i) {
  std::string text = "# Page " + std::to_string(i) + "\n\n";
  while (text.size() < 1500) text += "A line of a new page, as an import writes many of them at once.\n";
  return text;
}

// Empty folders new/0 .. new/3 for one round of new pages.
void fresh_folders(const fs::path& dir) {
  fs::remove_all(dir / "new");
  for (int f = 0; f < kNewFolders; ++f) fs::create_directories(dir / "new" / std::to_string(f));
}

std::string new_page_path(std::size_t i) {
  return "new/" + std::to_string(i % kNewFolders) + "/page-" + std::to_string(i) + ".md";
}

double journaled_new(journal::Database& db, const storage::FolderRoot& root, const fs::path& dir, std::size_t n) {
  fresh_folders(dir);
  journal::Commit change;
  change.writes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    change.writes.push_back(journal::Write{new_page_path(i), std::nullopt, std::nullopt, new_page_text(i)});
  }
  auto start = Clock::now();
  auto result = journal::commit(db, root, change);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!result) fail("commit of new pages: " + storage::folder_error_text(result.error()));
  return seconds;
}

double plain_new(const fs::path& dir, std::size_t n) {
  fresh_folders(dir);
  std::vector<std::string> texts(n);
  for (std::size_t i = 0; i < n; ++i) texts[i] = new_page_text(i);
  auto start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    plain_write((dir / new_page_path(i)).string(), texts[i]);
  }
  for (int f = 0; f < kNewFolders; ++f) sync_folder(dir / "new" / std::to_string(f));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string card_id(std::size_t i) {
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", i);
  return id;
}

std::string card_path(std::size_t i) { return ".quillfen/tasks/" + card_id(i) + ".json"; }

// A card's side file (some 800 bytes) and its cache entry (some 1,100), padded as a copy's are.
std::string card_text(std::size_t i, std::size_t size) {
  std::string text = "{\n  \"id\": \"" + card_id(i) + "\",\n  \"title\": \"Card " + std::to_string(i) + "\",\n  \"notes\": \"";
  while (text.size() + 4 < size) text += "a copied card's description ";
  return text + "\"\n}\n";
}

// The process's processor time (all threads, user and system), in seconds.
double cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The commit's time; `cpu` gets the processor time it took, which a loaded machine disturbs less.
double journaled_cards(journal::Database& db, const storage::FolderRoot& root, const fs::path& dir,
                       const std::string& project, std::size_t n, double* cpu = nullptr) {
  fs::remove_all(dir / ".quillfen" / "tasks");
  fs::create_directories(dir / ".quillfen" / "tasks");
  journal::Commit change;
  change.writes.reserve(n);
  change.cache.reserve(n + 1);
  const std::string prefix = "vault:" + root.id + ":";
  for (std::size_t i = 0; i < n; ++i) {
    change.writes.push_back(journal::Write{card_path(i), std::nullopt, std::nullopt, card_text(i, 800)});
    change.cache.push_back(journal::CacheChange{prefix + "task:" + card_id(i), card_text(i, 1100)});
  }
  change.cache.push_back(journal::CacheChange{prefix + "index", "{\"id\":\"" + project + "\"}"});
  double cpu_start = cpu_seconds();
  auto start = Clock::now();
  auto result = journal::commit(db, root, change);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (cpu) *cpu = cpu_seconds() - cpu_start;
  if (!result) fail("commit of new cards: " + storage::folder_error_text(result.error()));
  return seconds;
}

double plain_cards(const fs::path& dir, std::size_t n) {
  fs::path folder = dir / ".quillfen" / "tasks";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> texts(n);
  for (std::size_t i = 0; i < n; ++i) texts[i] = card_text(i, 800);
  auto start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    plain_write((dir / card_path(i)).string(), texts[i]);
  }
  sync_folder(folder);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::stoi(argv[1]) : 15;
  std::string tmpl = std::string(argc > 2 ? argv[2] : "/tmp") + "/quillfen-journal-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path base = tmpl;
  fs::path dir = base / "project";
  bench::CorpusOptions options;
  options.pages = 1000;
  auto corpus = bench::make_corpus(dir, options);

  auto db = journal::open_workspace_db((base / "workspace.sqlite3").string());
  if (!db) fail("open_workspace_db: " + storage::folder_error_text(db.error()));
  auto root = storage::open_root(dir.string());
  if (!root) fail("open_root: " + storage::folder_error_text(root.error()));

  auto load = [&] {
    std::vector<Page> pages;
    for (const auto& path : corpus.pages) {
      auto read = storage::read_text(*root, path);
      if (!read || !*read) fail("read " + path);
      pages.push_back(Page{path, (*read)->text, (*read)->hash, (*read)->file_id});
    }
    return pages;
  };
  auto pages = load();
  std::printf("journal: %zu pages, median (p50) of %d rounds, history kept on\n", pages.size(), rounds);
  if (wanted("changed")) std::printf("  %6s %14s %14s %8s\n", "pages", "commit p50", "floor p50", "ratio");

  int round = 0;
  for (std::size_t n : {1u, 10u, 100u, 1000u}) {
    if (n > pages.size() || !wanted("changed")) break;
    std::vector<double> commits, floors;
    int r = n >= 1000 ? std::max(3, rounds / 3) : rounds;
    // One unmeasured round of each warms the caches and the history.
    journaled(*db, *root, pages, n, ++round);
    plain(dir, pages, n, ++round);
    pages = load();
    for (int i = 0; i < r; ++i) {
      // Alternate which runs first, so neither always finds the disk busy with the other.
      if (i % 2 == 0) {
        commits.push_back(journaled(*db, *root, pages, n, ++round));
        floors.push_back(plain(dir, pages, n, ++round));
      } else {
        floors.push_back(plain(dir, pages, n, ++round));
        pages = load();
        commits.push_back(journaled(*db, *root, pages, n, ++round));
      }
      pages = load();
    }
    double c = p50(commits), f = p50(floors);
    std::printf("  %6zu %11.2f ms %11.2f ms %7.2fx\n", n, c * 1000, f * 1000, c / f);
    bench::result({"journaled commit of " + std::to_string(n) + " changed pages, p50", c * 1000, "ms", f * 1000, "", std::nullopt});
  }

  if (wanted("new")) {
    std::printf("new pages in %d folders, median (p50)\n", kNewFolders);
    std::printf("  %6s %14s %14s %8s\n", "pages", "commit p50", "floor p50", "ratio");
  }
  for (std::size_t n : {100u, 1000u, 20000u}) {
    if (!wanted("new")) break;
    int r = n >= 20000 ? 3 : n >= 1000 ? std::max(3, rounds / 3) : rounds;
    std::vector<double> commits, floors;
    journaled_new(*db, *root, dir, n);
    plain_new(dir, n);
    for (int i = 0; i < r; ++i) {
      if (i % 2 == 0) {
        commits.push_back(journaled_new(*db, *root, dir, n));
        floors.push_back(plain_new(dir, n));
      } else {
        floors.push_back(plain_new(dir, n));
        commits.push_back(journaled_new(*db, *root, dir, n));
      }
    }
    double c = p50(commits), f = p50(floors);
    std::printf("  %6zu %11.2f ms %11.2f ms %7.2fx\n", n, c * 1000, f * 1000, c / f);
    bench::result({"journaled commit of " + std::to_string(n) + " new pages, p50", c * 1000, "ms", f * 1000, "", std::nullopt});
  }

  if (wanted("cards")) {
    std::printf("new cards with their cache entries and the project index, median (p50)\n");
    std::printf("  %6s %14s %14s %8s %14s\n", "cards", "commit p50", "floor p50", "ratio", "commit CPU p50");
  }
  for (std::size_t n : {1000u, 10000u}) {
    if (!wanted("cards")) break;
    int r = n >= 10000 ? 3 : std::max(3, rounds / 3);
    std::vector<double> commits, floors, cpus;
    journaled_cards(*db, *root, dir, corpus.project_id, n);
    plain_cards(dir, n);
    for (int i = 0; i < r; ++i) {
      double cpu = 0;
      if (i % 2 == 0) {
        commits.push_back(journaled_cards(*db, *root, dir, corpus.project_id, n, &cpu));
        floors.push_back(plain_cards(dir, n));
      } else {
        floors.push_back(plain_cards(dir, n));
        commits.push_back(journaled_cards(*db, *root, dir, corpus.project_id, n, &cpu));
      }
      cpus.push_back(cpu);
    }
    double c = p50(commits), f = p50(floors);
    std::printf("  %6zu %11.2f ms %11.2f ms %7.2fx %11.2f ms\n", n, c * 1000, f * 1000, c / f, p50(cpus) * 1000);
    bench::result({"journaled commit of " + std::to_string(n) + " new cards with cache entries, p50", c * 1000, "ms", f * 1000, "", std::nullopt});
  }

  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
