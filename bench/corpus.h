#pragma once
// A deterministic project folder for benchmarks: Markdown pages in nested folders, in Russian
// and English, with headings, lists, tasks and links between pages, the side file of every page
// under .quillfen/pages (the one the program writes for the page: an anchor for every block,
// blank lines included), the project marker and a few media files. The same options give the
// same bytes on every run and machine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct CorpusOptions {
  std::size_t pages = 1000;
  std::uint64_t seed = 0x5eed2024;
  std::size_t media = 12;
  bool side_files = true;
  // Extra blocks for search: tags, fenced code and image blocks. Off by default: drawn from
  // their own random stream, so the corpus without them keeps its bytes.
  bool tags = false;
  bool code = false;
  bool images = false;
  // One page, "Hub page.md" at the top, linked from 1,000 pages across the folders, half by a
  // wiki link and half by a Markdown link. Off by default, so other corpora keep their bytes.
  bool hub = false;
  // Three page properties (status, owner, area) in every side file's page layout. Off by
  // default, from their own random stream.
  bool props = false;
  // 20 boards with three lists and 10,000 cards: 7,000 titled ones and 3,000 linked to check
  // lines added to 2,000 pages (every fifth; one line, or two on every other such page). Needs
  // side files; off by default, so other corpora keep their bytes.
  bool cards = false;
};

struct Corpus {
  std::string project_id;
  std::vector<std::string> folders;     // relative folder paths, parents before children
  std::vector<std::string> pages;       // relative page paths, in creation order
  std::vector<std::string> side_files;  // .quillfen/pages/<id>.json, one per page
  std::vector<std::string> media;       // relative media paths
  std::vector<std::string> boards;      // .quillfen/boards/<id>.json
  std::vector<std::string> cards;       // .quillfen/tasks/<id>.json
  std::uint64_t bytes = 0;              // total bytes written
};

// Writes the corpus into `dir` (created when missing; it should be empty) and describes it.
// Throws std::filesystem::filesystem_error or std::runtime_error on a write failure.
Corpus make_corpus(const std::filesystem::path& dir, const CorpusOptions& options);

// Describes the corpus that make_corpus would write, without touching the disk; `texts`
// receives each page's text in the order of `pages` when not null.
Corpus plan_corpus(const CorpusOptions& options, std::vector<std::string>* texts = nullptr);

}  // namespace bench
