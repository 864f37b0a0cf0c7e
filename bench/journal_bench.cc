// Journaled commits of 1, 10, 100 and 1,000 page replacements against their floor: the same
// number of pages replaced by plain fsync'd create-and-rename, with no database and no checks,
// on the same files in the same run. Prints the median (p50) time of each and the ratio.
//
// bench_journal [rounds=15] [parent folder of the temporary corpus=/tmp]
#include <fcntl.h>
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

// The floor: write a temporary file beside each page, fsync it and rename it over the page.
double plain(const fs::path& dir, std::vector<Page>& pages, std::size_t n, int round) {
  std::vector<std::string> texts(n);
  for (std::size_t i = 0; i < n; ++i) texts[i] = pages[i].text + "\nplain " + std::to_string(round);
  auto start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    std::string target = (dir / pages[i].path).string();
    std::string temp = target + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("open " + temp);
    if (::write(fd, texts[i].data(), texts[i].size()) != static_cast<ssize_t>(texts[i].size())) fail("write");
    if (::fsync(fd) != 0) fail("fsync");
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename");
  }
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
  std::printf("  %6s %14s %14s %8s\n", "pages", "commit p50", "floor p50", "ratio");

  int round = 0;
  for (std::size_t n : {1u, 10u, 100u, 1000u}) {
    if (n > pages.size()) break;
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
  }

  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
