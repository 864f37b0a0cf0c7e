// bench_make_corpus [options] <dir> <pages> [seed]: writes the benchmark corpus into <dir>.
// Options: --no-side-files, --tags, --code, --images, --hub, --props, --cards.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/corpus.h"

// Exits 0 once the corpus is written, 2 for a command line that can't be used and 1 when the
// target folder or the writing itself fails, so a calling script can tell them apart.
int main(int argc, char** argv) {
  bench::CorpusOptions options;
  std::vector<std::string> args;
  bool unknown = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-side-files") options.side_files = false;
    else if (arg == "--tags") options.tags = true;
    else if (arg == "--code") options.code = true;
    else if (arg == "--images") options.images = true;
    else if (arg == "--hub") options.hub = true;
    else if (arg == "--props") options.props = true;
    else if (arg == "--cards") options.cards = true;
    else if (arg.starts_with("--")) unknown = true;
    else args.push_back(std::move(arg));
  }
  // Flags may stand anywhere among the positional arguments, since the loop sorts them out first.
  // An unknown flag is only noted there and refused here, before anything touches the disk.
  if (unknown || args.size() < 2 || args.size() > 3) {
    std::cerr << "usage: bench_make_corpus [--no-side-files] [--tags] [--code] [--images] [--hub] [--props] [--cards] <dir> <pages> [seed]\n";
    return 2;
  }
  try {
    options.pages = std::stoul(args[1]);
    // Base 0 lets the prefix choose the base: 0x10 is seed 16, 010 is 8 and 10 is ten. With no
    // third argument the seed keeps its default from CorpusOptions.
    if (args.size() == 3) options.seed = std::stoull(args[2], nullptr, 0);
  } catch (const std::exception&) {
    std::cerr << "bench_make_corpus: <pages> and [seed] are numbers\n";
    return 2;
  }
  std::filesystem::path dir = args[0];
  std::error_code ec;
  // A missing folder passes, and so does an existing empty one. The error_code forms keep a failed
  // lookup from throwing outside the try blocks.
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_empty(dir, ec)) {
    std::cerr << "bench_make_corpus: " << dir << " is not empty\n";
    return 1;
  }
  try {
    bench::Corpus corpus = bench::make_corpus(dir, options);
    std::cout << corpus.pages.size() << " pages, " << corpus.side_files.size() << " side files, "
              << corpus.media.size() << " media files, " << corpus.boards.size() << " boards, " << corpus.cards.size()
              << " cards in " << corpus.folders.size() << " folders, "
              << corpus.bytes << " bytes; project " << corpus.project_id << "\n";
  } catch (const std::exception& e) {
    std::cerr << "bench_make_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
