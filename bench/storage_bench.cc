// Tree listing and read_many of the file layer over a generated corpus, against a plain
// baseline (readdir + stat for the listing; open, read, close for the reads) over the same
// files in the same run. Prints files per second; the median of several rounds.
//
// bench_storage [pages=10000] [rounds=7] [dir]   (dir: an existing corpus; else a temporary one)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.h"
#include "bench/result.h"
#include "folder/storage/storage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Every folder of the visible tree, walked as the tree command does: one walk_tree per folder.
std::vector<std::string> layer_tree(const storage::FolderRoot& root, std::size_t& entries) {
  std::vector<std::string> pages;
  // Folders still to visit, used as a stack; the empty path is the root. Pages therefore come out
  // in walk order, which main sorts where it needs a fixed one.
  std::vector<std::string> folders = {""};
  entries = 0;
  while (!folders.empty()) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    auto walked = storage::walk_tree(root, folder, storage::WalkOptions{{}, storage::ScanMode::Tree});
    if (!walked) {
      std::cerr << "walk_tree " << folder << ": " << walked.error() << "\n";
      std::exit(1);
    }
    for (auto& e : walked->entries) {
      // Counts folders and files of other kinds as well as pages, as plain_tree does, so the two
      // listings can be compared.
      ++entries;
      if (e.dir) folders.push_back(e.path);
      else if (storage::is_text_path(e.path)) pages.push_back(e.path);
    }
  }
  return pages;
}

std::size_t layer_read(const storage::FolderRoot& root, const std::vector<std::string>& pages) {
  std::size_t read = 0;
  // Steps through the pages one full request at a time; std::min cuts the last batch at the end of
  // the list.
  for (std::size_t i = 0; i < pages.size(); i += storage::kReadManyPaths) {
    std::vector<std::string> batch(pages.begin() + static_cast<std::ptrdiff_t>(i),
                                   pages.begin() + static_cast<std::ptrdiff_t>(std::min(pages.size(), i + storage::kReadManyPaths)));
    // The answer may cover a prefix only; ask again for the rest, as the page does.
    while (!batch.empty()) {
      auto items = storage::read_many(root, batch);
      // An empty answer has to count as a failure: the batch would not shrink and the loop would
      // never end.
      if (!items || items->empty()) {
        std::cerr << "read_many failed\n";
        std::exit(1);
      }
      for (const auto& item : *items) {
        // Each item has two layers, the item's own result and the value in it, and both must be
        // present. A missing page would make the timing look better than it is.
        if (!item || !*item) {
          std::cerr << "read_many item failed\n";
          std::exit(1);
        }
        ++read;
      }
      // Drops the answered prefix: 100 items for a batch of 128 leave the last 28 for the next
      // request.
      batch.erase(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(items->size()));
    }
  }
  return read;
}

std::size_t layer_read_one_by_one(const storage::FolderRoot& root, const std::vector<std::string>& pages) {
  std::size_t read = 0;
  for (const auto& p : pages) {
    // The same pages as layer_read with one call each, so the gap between the two rows is what
    // batching changes.
    auto got = storage::read_text(root, p);
    if (!got || !*got) std::exit(1);
    ++read;
  }
  return read;
}

// The plain way: no checks at all.
void plain_tree(const std::string& dir, std::vector<std::string>& pages, std::size_t& entries) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) std::exit(1);
  // Subfolders are collected first and walked after closedir, so only one directory stream is open
  // however deep the tree goes.
  std::vector<std::string> subdirs;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // Skips hidden names, and with them "." and "..", which would send the recursion round in
    // circles.
    if (name.front() == '.') continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    // lstat doesn't follow links, so a link to a folder is counted but not entered. An entry that
    // can't be looked up is left out.
    if (::lstat(path.c_str(), &st) != 0) continue;
    ++entries;
    if (S_ISDIR(st.st_mode)) subdirs.push_back(path);
    else if (name.ends_with(".md")) pages.push_back(path);
  }
  ::closedir(d);
  for (const auto& s : subdirs) plain_tree(s, pages, entries);
}

std::size_t plain_read(const std::vector<std::string>& files, std::size_t begin, std::size_t end) {
  std::size_t read = 0;
  // One buffer serves the whole range: shrinking a string keeps its capacity, so later files
  // rarely allocate.
  std::string buf;
  for (std::size_t i = begin; i < end; ++i) {
    int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::exit(1);
    buf.resize(64 * 1024);
    std::size_t got = 0;
    while (true) {
      // A full buffer is doubled before the next read, because a read of zero bytes returns 0 and
      // would look like the end of the file. A file of 100 KiB fills 64 KiB, grows the buffer to
      // 128 KiB and goes on.
      if (got == buf.size()) buf.resize(buf.size() * 2);
      ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buf.resize(got);
    ++read;
  }
  return read;
}

std::size_t plain_read_parallel(const std::vector<std::string>& files, unsigned workers) {
  // Each thread writes only its own slot, and the slots are summed after the joins, so no lock is
  // needed.
  std::vector<std::size_t> counts(workers);
  std::vector<std::thread> threads;
  // Rounded up so that no file is left over: 10 files for 4 workers give chunks of 3, 3, 3 and 1.
  // The std::min calls below clamp the ranges, so with few files a late worker may get an empty
  // one.
  std::size_t chunk = (files.size() + workers - 1) / workers;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      counts[w] = plain_read(files, std::min(files.size(), w * chunk), std::min(files.size(), (w + 1) * chunk));
    });
  }
  for (auto& t : threads) t.join();
  std::size_t total = 0;
  for (auto c : counts) total += c;
  return total;
}

double median_seconds(int rounds, const std::function<void()>& run) {
  run();  // warm the caches
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // The middle of the sorted times: index 3 of 7 rounds. An even count takes the upper of the two
  // middle values.
  return times[times.size() / 2];
}

void row(const char* name, std::size_t files, double seconds, double baseline) {
  std::printf("  %-44s %9.0f files/s  %8.2f ms", name, static_cast<double>(files) / seconds, seconds * 1000);
  // A baseline of 0 marks a row that is itself the baseline and prints no ratio. Above 1 means
  // slower: 30 ms against 20 ms prints 1.50x.
  if (baseline > 0) std::printf("  %5.2fx baseline time", seconds / baseline);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t pages = argc > 1 ? std::stoul(argv[1]) : 10000;
  int rounds = argc > 2 ? std::stoi(argv[2]) : 7;
  fs::path dir;
  bool temporary = argc <= 3;
  if (temporary) {
    // mkdtemp writes the chosen name into this array, so it can't be a pointer to a literal.
    char tmpl[] = "/tmp/quillfen-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    // The corpus goes one level below the temporary folder; the cleanup at the end removes the
    // parent, and the corpus with it.
    dir = fs::path(tmpl) / "project";
    bench::CorpusOptions options;
    options.pages = pages;
    bench::make_corpus(dir, options);
  } else {
    dir = argv[3];
  }

  auto root = storage::open_root(dir.string());
  if (!root) {
    std::cerr << "open_root: " << root.error() << "\n";
    return 1;
  }
  std::size_t entries = 0;
  std::vector<std::string> layer_pages = layer_tree(*root, entries);
  std::sort(layer_pages.begin(), layer_pages.end());
  std::vector<std::string> plain_pages;
  std::size_t plain_entries = 0;
  // Walks the path that the opened root reports, so both sides start from the same folder.
  plain_tree(root->path, plain_pages, plain_entries);
  std::sort(plain_pages.begin(), plain_pages.end());
  // The rows below divide by one shared page count, so times over lists of different lengths would
  // not compare.
  if (layer_pages.size() != plain_pages.size()) {
    std::cerr << "the layer sees " << layer_pages.size() << " pages, the plain walk " << plain_pages.size() << "\n";
    return 1;
  }
  // Between 1 and 4 threads; hardware_concurrency may return 0 when the number is not known.
  const unsigned workers = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  std::printf("storage: %zu pages, %zu listed entries, %u processors, median of %d rounds\n", layer_pages.size(),
              entries, std::thread::hardware_concurrency(), rounds);

  std::size_t n = layer_pages.size();
  double plain_list = median_seconds(rounds, [&] {
    std::vector<std::string> p;
    // Reset in every round because plain_tree adds to the count it is given.
    std::size_t e = 0;
    plain_tree(root->path, p, e);
  });
  double layer_list = median_seconds(rounds, [&] {
    std::size_t e = 0;
    layer_tree(*root, e);
  });
  double plain_seq = median_seconds(rounds, [&] { plain_read(plain_pages, 0, n); });
  double plain_par = median_seconds(rounds, [&] { plain_read_parallel(plain_pages, workers); });
  double layer_many = median_seconds(rounds, [&] { layer_read(*root, layer_pages); });
  double layer_single = median_seconds(rounds, [&] { layer_read_one_by_one(*root, layer_pages); });
  // Listing and reading as one timed unit. The pages are read in the order the walk found them,
  // not in the sorted order of the rows above.
  double plain_both = median_seconds(rounds, [&] {
    std::vector<std::string> p;
    std::size_t e = 0;
    plain_tree(root->path, p, e);
    plain_read(p, 0, p.size());
  });
  double layer_both = median_seconds(rounds, [&] {
    std::size_t e = 0;
    auto p = layer_tree(*root, e);
    layer_read(*root, p);
  });

  std::printf("tree listing (files = listed entries)\n");
  row("plain readdir + lstat", entries, plain_list, 0);
  row("walk_tree per folder", entries, layer_list, plain_list);
  std::printf("reads (files = pages)\n");
  row("plain open/read/close, 1 thread", n, plain_seq, 0);
  row("plain open/read/close, same workers", n, plain_par, 0);
  row("read_many, batches of 128", n, layer_many, plain_seq);
  row("read_text one by one, 1 thread", n, layer_single, plain_seq);
  std::printf("listing + reads (files = pages)\n");
  row("plain", n, plain_both, 0);
  row("walk_tree + read_many", n, layer_both, plain_both);
  // The plain time goes in as the floor. The empty goal and the nullopt leave those two keys out
  // of the line.
  bench::result({"file layer: listing + reading " + std::to_string(n) + " pages", layer_both * 1000, "ms", plain_both * 1000, "", std::nullopt});

  if (temporary) {
    // With an error_code, a failed cleanup doesn't throw away a finished run.
    std::error_code ec;
    fs::remove_all(dir.parent_path(), ec);
  }
  return 0;
}
