/*
 * Builds a test project of Markdown pages, side files, boards, task cards and media, first wholly
 * in memory and then, if asked, on disk. plan() makes all names, ids and contents from generators
 * seeded by options.seed; plan_corpus returns that plan without writing, and make_corpus writes it
 * out. Page paths come first, then each page's blocks and their signed anchors, then the hub
 * links, and only then the side files and cards that refer to those ids. The order of draws is
 * part of the result: adding, dropping or moving one changes everything drawn later from the same
 * generator.
 */
#include "bench/corpus.h"

#include <algorithm>
#include <cstdio>
#include <array>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace bench {

namespace {

// splitmix64: small, fast, and the same everywhere (unlike the standard distributions).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Each call moves the state on by a fixed odd step, with wrap-around intended, and the shifts
  // and multiplications scramble a copy. The state itself never takes in the scrambled value.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n = 0 it returns 0 without a draw, so the stream does not move on.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  // chance(30) is true for the values 0 to 29; 0 is never true and 100 always is. Each call costs
  // one draw, whatever the outcome.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Spends two draws, laid out lowest byte first, and then forces the bits that mark a random
// (version 4) UUID.
std::string uuid(Rng& rng) {
  std::uint64_t a = rng.next(), b = rng.next();
  unsigned char bytes[16];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(a >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(b >> (8 * i));
  // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits to 10, so this byte's first hex digit is 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

// Latin and Cyrillic names are mixed here and in the lists below, so paths, titles and text hold
// two-byte UTF-8 characters. Entries are picked by index, so adding or reordering them changes the
// corpus that a seed gives.
constexpr std::array<std::string_view, 10> kAreas = {
    "Projects", "Заметки", "Research", "Встречи", "Reading", "Архив", "Journal", "Идеи", "Work", "Учёба"};
constexpr std::array<std::string_view, 12> kTopics = {
    "Roadmap",  "Планирование", "Design", "Исследования", "Backlog", "Отчёты",
    "Meetings", "Черновики",    "Notes",  "Книги",        "Travel",  "Рецепты"};
constexpr std::array<std::string_view, 16> kTitleWords = {
    "quarterly", "review", "погода", "сервер", "plan", "обзор", "garden", "библиотека",
    "release",   "задачи", "ideas",  "встреча", "budget", "проект", "draft", "итоги"};
constexpr std::array<std::string_view, 24> kEnglish = {
    "the",   "project", "needs",   "a",      "clear", "plan",    "for",      "next",
    "week",  "we",      "should",  "review", "notes", "before",  "the",      "meeting",
    "and",   "update",  "budget",  "with",   "new",   "numbers", "carefully", "today"};
constexpr std::array<std::string_view, 24> kRussian = {
    "нужно",  "обсудить", "план",   "на",      "следующую", "неделю", "и",      "проверить",
    "заметки", "перед",   "встречей", "также", "обновить",  "бюджет", "с",      "новыми",
    "цифрами", "сегодня", "вечером", "проект", "требует",   "ясного", "решения", "команды"};

// The word with its first letter in capitals (ASCII or Russian).
std::string capitalised(std::string_view w) {
  std::string out(w);
  auto b0 = static_cast<unsigned char>(out[0]);
  if (b0 >= 'a' && b0 <= 'z') {
    out[0] = static_cast<char>(b0 - 32);
  } else if (out.size() >= 2) {
    auto b1 = static_cast<unsigned char>(out[1]);
    if (b0 == 0xD0 && b1 >= 0xB0 && b1 <= 0xBF) {  // а..п
      // Both cases share the lead byte D0 here: п is D0 BF and П is D0 9F.
      out[1] = static_cast<char>(b1 - 0x20);
    } else if (b0 == 0xD1 && b1 >= 0x80 && b1 <= 0x8F) {  // р..я
      // These small letters have the lead byte D1 but their capitals have D0, so both bytes
      // change: р, D1 80, becomes Р, D0 A0.
      out[0] = static_cast<char>(0xD0);
      out[1] = static_cast<char>(b1 + 0x20);
    } else if (b0 == 0xD1 && b1 == 0x91) {  // ё
      // ё lies outside the alphabet's run and needs its own pair: D1 91 becomes D0 81.
      out[0] = static_cast<char>(0xD0);
      out[1] = static_cast<char>(0x81);
    }
  }
  return out;
}

std::string sentence(Rng& rng) {
  // Drawn once per sentence, so a sentence stays in one language while a paragraph may mix the
  // two. The length is 6 to 17 words.
  const bool russian = rng.chance(50);
  std::size_t words = 6 + rng.below(12);
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    std::string_view w = russian ? rng.pick(kRussian) : rng.pick(kEnglish);
    if (i == 0) {
      out += capitalised(w);
    } else {
      if (i) out += ' ';
      out += w;
    }
  }
  out += '.';
  return out;
}

// The relative link from the folder of `from` to the page `to`.
std::string relative_link(const std::string& from, const std::string& to) {
  // Cuts a path at its slashes; a page at the root gives a single part, its file name.
  auto split = [](const std::string& p) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
      std::size_t slash = p.find('/', start);
      parts.push_back(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return parts;
  };
  auto a = split(from), b = split(to);
  a.pop_back();  // the folder of `from`
  // Counts the leading folders both paths share, never taking in the file name of `to`. From
  // "Work/Notes 1/a.md" to "Work/Plan.md" one folder is shared, so one "../" climbs out of "Notes
  // 1" and the result is "<../Plan.md>".
  std::size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
  std::string out;
  for (std::size_t i = common; i < a.size(); ++i) out += "../";
  for (std::size_t i = common; i < b.size(); ++i) {
    if (i > common) out += '/';
    out += b[i];
  }
  // Names hold blanks: Markdown link targets take them in angle brackets.
  return "<" + out + ">";
}

// Drops the folder and the last three characters, so the path must end in ".md": "Work/plan draft
// 7.md" gives "plan draft 7".
std::string title_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return name.substr(0, name.size() - 3);
}

// Blocks of one page: each is its raw text without the line break.
std::vector<std::string> page_blocks(Rng& rng, const Corpus& plan, std::size_t index) {
  // Needs the paths of this page and of all earlier ones in plan.pages; the texts of those pages
  // are not used.
  const std::string& self = plan.pages[index];
  std::vector<std::string> blocks;
  blocks.push_back("# " + title_of(self));
  std::size_t sections = 1 + rng.below(5);
  for (std::size_t s = 0; s < sections; ++s) {
    blocks.push_back("## " + std::string(rng.pick(kTitleWords)) + " " + std::to_string(s + 1));
    std::size_t paragraphs = 1 + rng.below(3);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      std::string para;
      std::size_t sentences = 1 + rng.below(4);
      for (std::size_t k = 0; k < sentences; ++k) {
        if (k) para += ' ';
        para += sentence(rng);
      }
      // Links go to earlier pages only, so page 0 has none; the index is tested first, so that
      // page spends no draw here either.
      if (index > 0 && rng.chance(40)) {
        const std::string& other = plan.pages[rng.below(index)];
        para += rng.chance(50) ? " See [" + title_of(other) + "](" + relative_link(self, other) + ")."
                               : " Смотри [[" + title_of(other) + "]].";
      }
      blocks.push_back(std::move(para));
    }
    if (rng.chance(60)) {
      std::size_t items = 2 + rng.below(5);
      // Decided once per list, so a list is all check items or all plain ones. Only check items
      // then draw for the ticked box.
      const bool tasks = rng.chance(50);
      for (std::size_t i = 0; i < items; ++i) {
        std::string item = tasks ? (rng.chance(30) ? "- [x] " : "- [ ] ") : "- ";
        item += sentence(rng);
        blocks.push_back(std::move(item));
      }
    }
  }
  return blocks;
}

constexpr std::array<std::string_view, 8> kTags = {"#work", "#ideas", "#идеи", "#draft/2026", "#проект/план",
                                                   "#reading", "#встречи/итоги", "#garden"};
// Each sample is a single block with line breaks inside, so it gets a single anchor. Inside the
// fences stand a tag, a heading and a link that are only code.
constexpr std::array<std::string_view, 3> kCode = {
    "```c\n#include <stdio.h>\nint main(void) { return printf(\"plan\\n\") < 0; }\n```",
    "```js\n// #todo: budget numbers\nconst total = rows.reduce((a, b) => a + b, 0);\n```",
    "```\n$ make release\n# release notes in [notes](notes.md)\n```"};

// Blocks added after a page's own when the options ask for them.
void rich_blocks(Rng& rng, const CorpusOptions& options, std::vector<std::string>& blocks) {
  // Each option is tested before its draw, so an option that is off spends nothing. Switching one
  // therefore shifts the later draws on this generator, but not those of the page's own text.
  if (options.tags && rng.chance(40)) {
    std::string line = "Tags:";
    // The start value is drawn once, giving one to three tags; the same tag may come up twice.
    for (std::size_t k = 1 + rng.below(3); k > 0; --k) line += " " + std::string(rng.pick(kTags));
    blocks.push_back(std::move(line));
  }
  if (options.code && rng.chance(20)) blocks.emplace_back(rng.pick(kCode));
  if (options.images && rng.chance(15)) blocks.push_back("![diagram](diagram " + std::to_string(1 + rng.below(40)) + ".png)");
}

// The side file's signature of one block: UTF-16 unit count, FNV-1a and times-33-xor hashes
// in base 36, over the text with a checked task box read as unchecked.
std::string signature(std::string raw) {
  // Index 3 is the mark inside the box, so ticking a task leaves its signature unchanged.
  if (raw.starts_with("- [x] ") || raw.starts_with("- [X] ")) raw[3] = ' ';
  std::vector<std::uint16_t> units;
  // Decodes UTF-8 by the lead byte alone and reads the following bytes without a bounds check, so
  // the text must be well-formed UTF-8.
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    std::uint32_t cp;
    std::size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if (c < 0xE0) cp = c & 0x1F, n = 2;
    else if (c < 0xF0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3F);
    i += n;
    // Characters above U+FFFF count as two units: U+1F600 leaves 0xF600 after the subtraction and
    // becomes D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  // Both hashes take in whole 16-bit units, not bytes, and rely on unsigned 32-bit wrap-around.
  // Hashing the UTF-8 bytes instead would give other values for Cyrillic text.
  std::uint32_t fnv = 2166136261u, djb = 5381u;
  for (std::uint16_t u : units) {
    fnv = (fnv ^ u) * 16777619u;
    djb = (djb * 33u) ^ u;
  }
  // Puts each new digit in front, as the lowest comes out first: 5381 becomes "45h". The do-while
  // makes 0 come out as "0" and not as an empty string.
  auto base36 = [](std::uint32_t v) {
    std::string s;
    do {
      s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
      v /= 36;
    } while (v);
    return s;
  };
  return std::to_string(units.size()) + ":" + base36(fnv) + ":" + base36(djb);
}

// Escapes quotes and backslashes only, so the text must hold no line breaks or other control
// characters; the titles, paths and property values passed in hold none.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One entry of a side file's anchor list, at its depth in the file.
std::string anchor_entry(const std::string& id, const std::string& raw) {
  return "{\n      \"id\": \"" + id + "\",\n      \"signature\": \"" + signature(raw) + "\"\n    }";
}

// A page's side file before its text is: the page's id and layout and its anchor entries, one
// for every block of the page as the program splits it.
struct SideFile {
  std::string id;
  // Finished JSON, put into the side file as it is and without quotes.
  std::string layout;
  // Finished JSON objects in the order of the page's blocks; lines added to the page later must be
  // added here in the same order.
  std::vector<std::string> anchors;
};

// A 1x1 PNG, a short PDF and a tiny WAV header: real media files, small and fixed.
std::string media_bytes(const std::string& ext, Rng& rng) {
  if (ext == "png") {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4,
        0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0,
        0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is passed because the data holds zero bytes, at which a plain C string would end.
    return std::string(reinterpret_cast<const char*>(png), sizeof png);
  }
  if (ext == "pdf") {
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
  }
  // WAV: a header and some deterministic samples.
  std::string samples(2048, '\0');
  // Only this kind of file draws from the generator, 2048 times, so the mix of media kinds affects
  // the folders drawn for later files.
  for (char& c : samples) c = static_cast<char>(rng.next() & 0xFF);
  auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    // Lowest byte first, as WAV wants it, whatever the machine's own order: 8000 is 0x1F40 and
    // comes out as 40 1F 00 00.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // One channel of 8-bit PCM at 8000 samples a second, hence 8000 bytes a second too. The explicit
  // length 4 keeps the zero bytes of the literals.
  std::string fmt = std::string("fmt ") + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000) +
                    std::string("\x01\x00\x08\x00", 4);
  // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk, 8 for the data
  // chunk's header and 2048 samples, 2084 in all.
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + fmt.size() + 8 + samples.size())) + "WAVE" + fmt + "data" +
         le32(static_cast<std::uint32_t>(samples.size())) + samples;
}

// Replaces an existing file; the folder must already be there.
void put(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a write that fails only at that point, as on a
  // full disk, is caught too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

constexpr std::array<std::string_view, 5> kStatus = {"draft", "review", "done", "в работе", "blocked"};
constexpr std::array<std::string_view, 6> kOwners = {"Anna", "Борис", "Chen", "Дарья", "Eli", "Фёдор"};
constexpr std::size_t kBoards = 20;
constexpr std::size_t kTitledCards = 7000;
// An upper limit: ten pages give three check lines, so it takes 10,000 pages to reach it.
constexpr std::size_t kLinkedCards = 3000;

// The page layout of the side file: empty, or the page's three properties.
std::string page_layout(Rng& rng, const CorpusOptions& options, std::size_t index) {
  // Without the option no draw is made. With it, every seventh page gets a number after its
  // status, so that property takes many distinct values: page index 105 adds " 5".
  if (!options.props) return "{}";
  return "{\n    \"page\": {\n      \"props\": {\n        \"area\": " + json_string(std::string(kAreas[rng.below(kAreas.size())])) +
         ",\n        \"owner\": " + json_string(std::string(rng.pick(kOwners))) + ",\n        \"status\": " +
         json_string(std::string(rng.pick(kStatus)) + (index % 7 == 0 ? " " + std::to_string(index % 100) : "")) + "\n      }\n    }\n  }";
}

// A due date between 2026-01-01 and 2027-12-28, or none for four cards in ten.
std::string due_of(Rng& rng) {
  // Returns a JSON literal, either null or a date with its quotes, so the caller must not quote it
  // again.
  if (rng.chance(40)) return "null";
  char day[16];
  // Days stop at 28, so every month and year gives a real date.
  std::snprintf(day, sizeof day, "\"%04zu-%02zu-%02zu\"", 2026 + rng.below(2), 1 + rng.below(12), 1 + rng.below(28));
  return day;
}

// A card has either a title or a page and block, and a null pointer becomes JSON null or, for the
// title, no key at all. Orders are 1024 apart, so card 3 gets 3072 and there is room to place
// others between.
std::string card_file(const std::string& id, const std::string& board, const std::string& list, std::size_t order, Rng& rng,
                      const std::string* title, const std::string* page, const std::string* block) {
  // A linked card's status follows its line, which is unchecked.
  std::string data = "{\n    \"boards\": [\n      \"" + board + "\"\n    ],\n    \"due\": " + due_of(rng) + ",\n    \"list:" + board +
                     "\": \"" + list + "\",\n    \"order\": " + std::to_string(order * 1024) +
                     ",\n    \"priority\": \"normal\",\n    \"status\": \"" + (!block && rng.chance(15) ? "done" : "todo") + "\"";
  if (title) data += ",\n    \"title\": " + json_string(*title);
  data += "\n  }";
  return "{\n  \"block\": " + (block ? "\"" + *block + "\"" : std::string("null")) + ",\n  \"data\": " + data + ",\n  \"id\": \"" + id +
         "\",\n  \"page\": " + (page ? "\"" + *page + "\"" : std::string("null")) + ",\n  \"version\": 1\n}\n";
}

// The lists run in parallel with those of the corpus: texts[i] belongs to pages[i], sides[i] to
// side_files[i], and likewise for boards and cards. make_corpus writes by these indexes, so each
// pair must grow together.
struct Planned {
  Corpus corpus;
  std::vector<std::string> texts;
  std::vector<std::string> sides;
  std::vector<std::string> board_files;
  std::vector<std::string> card_files;
  std::vector<std::pair<std::string, std::string>> media;  // path, bytes
  std::string marker;
};

Planned plan(const CorpusOptions& options) {
  Planned p;
  Rng rng(options.seed);
  // Each optional part has a generator of its own, seeded from the same seed with a different
  // mask, so its draws do not disturb the main stream behind paths, texts and page ids.
  Rng rich(options.seed ^ 0x7a9d3c15e2b84f61ull);
  Rng props(options.seed ^ 0x2c1b9e4f7d3a6085ull);
  Rng cards(options.seed ^ 0x51f0d7a3c9e2b864ull);
  // The ids of the blank lines' blocks, from their own stream: the pages' texts, their ids and
  // the anchors of their other blocks stay as they were drawn before these were signed.
  Rng blanks(options.seed ^ 0x6b3e0c9d2f71a548ull);
  // The linked lines: page index, page id and the anchor id of each added check line.
  struct Line {
    std::string page;
    std::string block;
  };
  std::vector<Line> lines;
  p.corpus.project_id = uuid(rng);
  p.marker = "{\n  \"version\": 1,\n  \"id\": \"" + p.corpus.project_id + "\"\n}\n";

  // Folders: areas, topics in some areas, and a third level here and there; about 60 pages
  // per folder on average.
  std::size_t wanted = std::max<std::size_t>(1, options.pages / 60);
  std::vector<std::string>& folders = p.corpus.folders;
  for (std::size_t a = 0; a < kAreas.size() && folders.size() < wanted; ++a) folders.emplace_back(kAreas[a]);
  for (std::size_t i = 0; folders.size() < wanted; ++i) {
    const std::string& parent = folders[rng.below(folders.size())];
    // Limits paths to four folder names. A skipped try still uses up a number, so folder numbers
    // may have gaps but never repeat. The areas themselves always qualify as parents, so the
    // search can go on.
    if (std::count(parent.begin(), parent.end(), '/') >= 3) continue;
    std::string name = std::string(rng.pick(kTopics)) + " " + std::to_string(i + 1);
    // The new path is built in full before the vector grows, so the reference to the parent is no
    // longer needed when the elements may move.
    folders.push_back(parent + "/" + name);
  }

  // Every path is fixed before the first text, because the texts link to other pages by path. The
  // page number in each name keeps paths and titles distinct.
  for (std::size_t i = 0; i < options.pages; ++i) {
    std::string name = std::string(rng.pick(kTitleWords)) + " " + std::string(rng.pick(kTitleWords)) + " " +
                       std::to_string(i + 1) + ".md";
    // A few pages sit at the root.
    std::string path = rng.chance(3) || folders.empty() ? name : folders[rng.below(folders.size())] + "/" + name;
    p.corpus.pages.push_back(std::move(path));
  }
  // Each page's side file, finished once every line of its text is there.
  std::vector<SideFile> sides;
  for (std::size_t i = 0; i < options.pages; ++i) {
    std::vector<std::string> blocks = page_blocks(rng, p.corpus, i);
    rich_blocks(rich, options, blocks);
    // Check lines for linked cards: on every fifth page, two on every other one of those.
    std::size_t first_line = blocks.size();
    if (options.cards && i % 5 == 0 && lines.size() < kLinkedCards) {
      // Page index 0 gets two lines, "Follow up 1.1" and "1.2", index 5 gets one, "Follow up 6.1",
      // and index 10 gets two again.
      std::size_t count = (i / 5) % 2 == 0 ? 2 : 1;
      for (std::size_t k = 0; k < count; ++k) blocks.push_back("- [ ] Follow up " + std::to_string(i + 1) + "." + std::to_string(k + 1));
    }
    SideFile side{uuid(rng), page_layout(props, options, i), {}};
    std::string text;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      text += blocks[b];
      // Drawn even when no side files are wanted, since the same generator goes on to make the
      // next page's text; skipping it would make the texts depend on that option.
      std::string anchor = uuid(rng);
      // Remembers which page and anchor a card will point to. The limit is tested for each line,
      // so the list cannot outgrow it in the middle of a page.
      if (b >= first_line && lines.size() < kLinkedCards) lines.push_back({side.id, anchor});
      side.anchors.push_back(anchor_entry(anchor, blocks[b]));
      // Items of one list are on consecutive lines; every other block ends with a blank line.
      // A blank line is a block of its own, and so is the empty last line after the final
      // break: both are signed, as the program signs them.
      bool item = blocks[b].starts_with("- ");
      // Two items followed by a heading give "item, break, item, break, break, heading": the
      // anchors are item, item, blank, heading. Check lines added after a closing list join it
      // with a single break.
      bool next_item = b + 1 < blocks.size() && blocks[b + 1].starts_with("- ");
      text += item && next_item ? "\n" : (b + 1 < blocks.size() ? "\n\n" : "\n");
      if (!(item && next_item)) side.anchors.push_back(anchor_entry(uuid(blanks), ""));
    }
    p.texts.push_back(std::move(text));
    sides.push_back(std::move(side));
  }
  if (options.hub && options.pages > 0) {
    static const std::string kHub = "Hub page.md";
    std::size_t linking = std::min<std::size_t>(1000, options.pages);
    for (std::size_t k = 0; k < linking; ++k) {
      // Multiplying before dividing spreads the links evenly: with 5000 pages and 1000 links the
      // indexes are 0, 5, 10 and so on. There are never more links than pages, so no page is taken
      // twice.
      std::size_t i = k * options.pages / linking;
      const std::string& self = p.corpus.pages[i];
      // The empty last line becomes a blank one; the link's line and a new empty last line follow.
      std::string line = k % 2 ? "See [the hub](" + relative_link(self, kHub) + ")." : "See [[Hub page]].";
      p.texts[i] += "\n" + line + "\n";
      sides[i].anchors.push_back(anchor_entry(uuid(blanks), line));
      sides[i].anchors.push_back(anchor_entry(uuid(blanks), ""));
    }
    // Appended after all the others, so sides[i] still matches pages[i]. The hub itself gets a
    // text but no side file.
    p.corpus.pages.push_back(kHub);
    p.texts.push_back("# Hub page\n\nThe page that many pages link to.\n");
  }
  // Written out only now, because the hub links above may still have added anchors.
  if (options.side_files) {
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const SideFile& side = sides[i];
      std::string text = "{\n  \"version\": 1,\n  \"id\": \"" + side.id + "\",\n  \"path\": " + json_string(p.corpus.pages[i]) + ",\n  \"anchors\": [";
      for (std::size_t a = 0; a < side.anchors.size(); ++a) text += (a ? ",\n    " : "\n    ") + side.anchors[a];
      text += "\n  ],\n  \"layout\": " + side.layout + "\n}\n";
      p.corpus.side_files.push_back(".quillfen/pages/" + side.id + ".json");
      p.sides.push_back(std::move(text));
    }
  }
  // Cards need the side files too, since linked cards name page and anchor ids that are stored
  // there.
  if (options.cards && options.side_files) {
    std::vector<std::pair<std::string, std::array<std::string, 3>>> boards;
    for (std::size_t b = 0; b < kBoards; ++b) {
      std::string id = uuid(cards);
      std::array<std::string, 3> lists = {uuid(cards), uuid(cards), uuid(cards)};
      std::string file = "{\n  \"data\": {\n    \"columns\": {},\n    \"fields\": [],\n    \"labels\": [],\n    \"lists\": [";
      static constexpr std::array<std::string_view, 3> kLists = {"To do", "Doing", "Done"};
      for (std::size_t l = 0; l < 3; ++l) file += std::string(l ? "," : "") + "\n      {\n        \"id\": \"" + lists[l] + "\",\n        \"name\": \"" + std::string(kLists[l]) + "\"\n      }";
      file += "\n    ],\n    \"name\": \"Board " + std::to_string(b + 1) + "\"\n  },\n  \"id\": \"" + id + "\",\n  \"version\": 1\n}\n";
      p.corpus.boards.push_back(".quillfen/boards/" + id + ".json");
      p.board_files.push_back(std::move(file));
      boards.emplace_back(id, lists);
    }
    for (std::size_t k = 0; k < kTitledCards + lines.size(); ++k) {
      // Cards go round the boards in turn: with all 10,000 cards each of the 20 boards gets 500.
      // The list within the board is drawn.
      const auto& [board, lists] = boards[k % kBoards];
      std::string id = uuid(cards);
      const std::string& list = lists[cards.below(3)];
      if (k < kTitledCards) {
        std::string title = std::string(cards.pick(kTitleWords)) + " card " + std::to_string(k + 1);
        p.card_files.push_back(card_file(id, board, list, k + 1, cards, &title, nullptr, nullptr));
      } else {
        // The cards after the titled ones take the remembered lines in order, one card for each
        // line.
        const Line& line = lines[k - kTitledCards];
        p.card_files.push_back(card_file(id, board, list, k + 1, cards, nullptr, &line.page, &line.block));
      }
      p.corpus.cards.push_back(".quillfen/tasks/" + id + ".json");
    }
  }
  static constexpr std::array<std::string_view, 4> kMediaExt = {"png", "png", "pdf", "wav"};
  for (std::size_t m = 0; m < options.media; ++m) {
    std::string ext(kMediaExt[m % kMediaExt.size()]);
    // Media draw from the main generator, but after all page texts, so the number of media files
    // does not change the pages.
    std::string folder = folders.empty() ? "" : folders[rng.below(folders.size())] + "/";
    std::string path = folder + "attachment " + std::to_string(m + 1) + "." + ext;
    p.media.emplace_back(path, media_bytes(ext, rng));
    p.corpus.media.push_back(path);
  }
  // Sums the contents of everything make_corpus writes, in bytes; folders are not counted.
  std::uint64_t bytes = p.marker.size();
  for (const auto& t : p.texts) bytes += t.size();
  for (const auto& s : p.sides) bytes += s.size();
  for (const auto& m : p.media) bytes += m.second.size();
  for (const auto& f : p.board_files) bytes += f.size();
  for (const auto& f : p.card_files) bytes += f.size();
  p.corpus.bytes = bytes;
  return p;
}

}  // namespace

// Pass null for texts if only the paths and totals are wanted; otherwise texts[i] is the content
// of pages[i], the hub page included.
Corpus plan_corpus(const CorpusOptions& options, std::vector<std::string>* texts) {
  Planned p = plan(options);
  if (texts) *texts = std::move(p.texts);
  // A member of a local is not moved on return by itself, so without std::move the whole corpus
  // would be copied.
  return std::move(p.corpus);
}

// Does not empty the target first: files of the same name are replaced and others stay, so a
// smaller corpus written over a larger one leaves old pages behind. A failed write throws and
// leaves what was written so far.
Corpus make_corpus(const std::filesystem::path& dir, const CorpusOptions& options) {
  namespace fs = std::filesystem;
  Planned p = plan(options);
  // Also creates the project folder itself, which the marker and the pages at the root need.
  fs::create_directories(dir / ".quillfen" / "pages");
  put(dir / ".quillfen" / "project.json", p.marker);
  // Has to come before the pages and media, since put() opens files but makes no folders.
  for (const std::string& f : p.corpus.folders) fs::create_directories(dir / f);
  for (std::size_t i = 0; i < p.texts.size(); ++i) put(dir / p.corpus.pages[i], p.texts[i]);
  for (std::size_t i = 0; i < p.sides.size(); ++i) put(dir / p.corpus.side_files[i], p.sides[i]);
  for (const auto& [path, bytes] : p.media) put(dir / path, bytes);
  // Boards and cards are planned together, so a board is enough to show that both folders are
  // needed.
  if (!p.board_files.empty()) {
    fs::create_directories(dir / ".quillfen" / "boards");
    fs::create_directories(dir / ".quillfen" / "tasks");
  }
  for (std::size_t i = 0; i < p.board_files.size(); ++i) put(dir / p.corpus.boards[i], p.board_files[i]);
  for (std::size_t i = 0; i < p.card_files.size(); ++i) put(dir / p.corpus.cards[i], p.card_files[i]);
  return std::move(p.corpus);
}

}  // namespace bench
