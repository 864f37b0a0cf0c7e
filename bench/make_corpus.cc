// bench_make_corpus <dir> <pages> [seed]: writes the benchmark corpus into <dir>.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench/corpus.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: bench_make_corpus <dir> <pages> [seed]\n";
    return 2;
  }
  bench::CorpusOptions options;
  try {
    options.pages = std::stoul(argv[2]);
    if (argc == 4) options.seed = std::stoull(argv[3], nullptr, 0);
  } catch (const std::exception&) {
    std::cerr << "bench_make_corpus: <pages> and [seed] are numbers\n";
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_empty(dir, ec)) {
    std::cerr << "bench_make_corpus: " << dir << " is not empty\n";
    return 1;
  }
  try {
    bench::Corpus corpus = bench::make_corpus(dir, options);
    std::cout << corpus.pages.size() << " pages, " << corpus.side_files.size() << " side files, "
              << corpus.media.size() << " media files in " << corpus.folders.size() << " folders, "
              << corpus.bytes << " bytes; project " << corpus.project_id << "\n";
  } catch (const std::exception& e) {
    std::cerr << "bench_make_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
