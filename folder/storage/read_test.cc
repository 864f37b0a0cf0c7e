#include "folder/storage/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "folder/storage/test_folder.h"

namespace storage {
namespace {

using testing::TestFolder;
namespace fs = std::filesystem;

TEST(ReadTest, TextReadCarriesHashIdentityAndTime) {
  TestFolder t;
  const std::string text = "\xEF\xBB\xBF# Title\r\nbody\n";  // the byte order mark is kept
  t.write("notes/a.md", text);
  FolderRoot root = t.open();
  auto got = read_text(root, "notes/a.md");
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->text, text);
  EXPECT_EQ((*got)->hash, sha256_hex(text));
  auto file = open_file(open_beneath(root, "notes")->get(), "a.md");
  ASSERT_TRUE(file);
  EXPECT_EQ((*got)->file_id, file_id_text(file->meta));
  EXPECT_EQ((*got)->modified, modified_ms(file->meta));
}

TEST(ReadTest, AbsentRefusedAndMissingAsReadAndAsMetadata) {
  TestFolder t;
  t.write("image.png", "png");
  t.mkdir("folder.md");
  FolderRoot root = t.open();
  struct Case {
    std::string path;
    std::optional<ErrorKind> error;  // nullopt: absent
  };
  const Case cases[] = {
      {"missing.md", std::nullopt},
      {"no/such/folder/a.md", std::nullopt},
      {"image.png", ErrorKind::Unsupported},
      {".quillfen/notes.json", ErrorKind::BadPath},
      {".quillfen/project.json", std::nullopt},
      {"folder.md", ErrorKind::BadPath},
      {"a//b.md", ErrorKind::BadPath},
  };
  for (const Case& c : cases) {
    auto got = read_text(root, c.path);
    // The metadata is refused or absent as the read is, but for an entry a read refuses to open.
    auto seen = stat_text(root, c.path);
    if (!c.error) {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_FALSE(*got) << c.path;
      ASSERT_TRUE(seen) << c.path;
      EXPECT_FALSE(*seen) << c.path;
      continue;
    }
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, *c.error) << c.path;
    if (c.path == "folder.md") {
      ASSERT_TRUE(seen && *seen);
      EXPECT_EQ((*seen)->type, FileType::Folder);
    } else {
      ASSERT_FALSE(seen) << c.path;
      EXPECT_EQ(seen.error().kind, *c.error) << c.path;
    }
  }
  auto media = read_media(root, "missing.png");
  ASSERT_FALSE(media);
  EXPECT_TRUE(media.error().is_not_found());
  auto media_dir = read_media(root, "gone/missing.png");
  ASSERT_FALSE(media_dir);
  EXPECT_TRUE(media_dir.error().is_not_found());
}

TEST(ReadTest, StatTextSeesTheFileAReadOpens) {
  TestFolder t;
  t.write("notes/a.md", "text");
  t.write("image.png", "png");
  FolderRoot root = t.open();
  auto opened = open_file(open_beneath(root, "notes")->get(), "a.md");
  ASSERT_TRUE(opened);
  auto seen = stat_text(root, "notes/a.md");
  ASSERT_TRUE(seen && *seen);
  EXPECT_EQ((*seen)->index, opened->meta.index);
  EXPECT_EQ((*seen)->created_ns, opened->meta.created_ns);
  EXPECT_EQ((*seen)->size, 4u);
  EXPECT_EQ((*seen)->modified_ns, opened->meta.modified_ns);
  EXPECT_NE((*seen)->changed_ns, 0);

  // A rewrite that puts the write time back still moves the change time.
  struct stat before{};
  ASSERT_EQ(::stat(t.at("notes/a.md").c_str(), &before), 0);
  ::usleep(20'000);
  t.write("notes/a.md", "TEXT");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.at("notes/a.md").c_str(), times, 0), 0);
  auto again = stat_text(root, "notes/a.md");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->modified_ns, (*seen)->modified_ns);
  EXPECT_NE((*again)->changed_ns, (*seen)->changed_ns);
}

TEST(ReadTest, SizeLimits) {
  TestFolder t;
  struct Case {
    std::string path;
    std::size_t size;
    bool ok;
  };
  const Case cases[] = {
      {"text.md", kTextLimit, true},
      {"text-over.md", kTextLimit + 1, false},
      {"side.canvas", kCanvasLimit, true},
      {"side-over.canvas", kCanvasLimit + 1, false},
      {"clip.mp4", kMediaLimit, true},
      {"clip-over.mp4", kMediaLimit + 1, false},
  };
  for (const Case& c : cases) t.sized(c.path, c.size);
  FolderRoot root = t.open();
  for (const Case& c : cases) {
    std::size_t got_size = 0;
    std::optional<FolderError> error;
    if (c.path.ends_with(".md")) {
      auto r = read_text(root, c.path);
      if (r) got_size = (*r)->text.size(); else error = r.error();
    } else if (c.path.ends_with(".canvas")) {
      auto r = read_canvas(root, c.path);
      if (r) got_size = (*r)->text.size(); else error = r.error();
    } else {
      auto r = read_media(root, c.path);
      if (r) got_size = r->size(); else error = r.error();
    }
    if (c.ok) {
      EXPECT_FALSE(error) << c.path << ": " << *error;
      EXPECT_EQ(got_size, c.size) << c.path;
    } else {
      ASSERT_TRUE(error) << c.path;
      EXPECT_EQ(error->kind, ErrorKind::TooLarge) << c.path;
    }
  }
}

// A file that grows past the limit after its size was recorded is refused by the bytes read.
TEST(ReadTest, GrowthPastTheLimitIsRefused) {
  TestFolder t;
  t.sized("a.canvas", 10);
  FolderRoot root = t.open();
  // Growth before the open shows in the handle's size; growth after it in the bytes read.
  for (const char* point : {"storage.open_file.checked", "storage.read_bounded.opened"}) {
    t.sized("a.canvas", 10);
    fault::arm(point, [&] { t.sized("a.canvas", kCanvasLimit + 1); });
    auto got = read_canvas(root, "a.canvas");
    fault::disarm_all();
    ASSERT_FALSE(got) << point;
    EXPECT_EQ(got.error().kind, ErrorKind::TooLarge) << point;
  }
}

TEST(ReadTest, TextMustBeUtf8WithoutNul) {
  TestFolder t;
  // `refused`: empty when the text is read, else the rule it breaks.
  struct Case {
    std::string bytes;
    std::string refused;
  };
  const Case cases[] = {
      {"plain", ""},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", ""},  // Привет
      {"emoji \xF0\x9F\x98\x80", ""},
      {std::string("nul\0inside", 10), "nul_byte"},
      {std::string(1, '\0'), "nul_byte"},
      {std::string("caf\xE9 and ") + '\0', "nul_byte"},  // both: the NUL is named
      {"latin1 caf\xE9", "not_utf8"},
      {"overlong \xC0\xAF", "not_utf8"},
      {"surrogate \xED\xA0\x80", "not_utf8"},
      {"cut \xE2\x82", "not_utf8"},
      {"beyond \xF4\x90\x80\x80", "not_utf8"},
      {std::string(100, 'a') + "\xFF", "not_utf8"},  // past the ASCII fast path
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) t.write("f" + std::to_string(i) + ".md", cases[i].bytes);
  FolderRoot root = t.open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto got = read_text(root, "f" + std::to_string(i) + ".md");
    if (cases[i].refused.empty()) {
      ASSERT_TRUE(got && *got) << i;
      EXPECT_EQ((*got)->text, cases[i].bytes);
    } else {
      ASSERT_FALSE(got) << i;
      EXPECT_EQ(got.error(), FolderError::unsupported(cases[i].refused)) << i;
    }
  }
}

TEST(ReadTest, CanvasAndMediaClasses) {
  TestFolder t;
  t.write("board.CANVAS", "{}");
  t.write("a.md", "x");
  t.write("pic.png", std::string("\x89PNG\0\xFF", 6));
  FolderRoot root = t.open();
  auto canvas = read_canvas(root, "board.CANVAS");
  ASSERT_TRUE(canvas && *canvas);
  EXPECT_EQ((*canvas)->text, "{}");
  auto md = read_canvas(root, "a.md");
  ASSERT_FALSE(md);
  EXPECT_EQ(md.error().kind, ErrorKind::Unsupported);
  auto hidden = read_canvas(root, ".hidden/x.canvas");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().kind, ErrorKind::BadPath);
  auto media = read_media(root, "pic.png");
  ASSERT_TRUE(media);
  EXPECT_EQ(*media, std::string("\x89PNG\0\xFF", 6));  // bytes, no encoding check
  auto not_media = read_media(root, "a.md");
  ASSERT_FALSE(not_media);
  EXPECT_EQ(not_media.error().kind, ErrorKind::Unsupported);
}

std::vector<std::string> page_paths(std::size_t n, const std::string& folder = "p") {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(folder + "/" + std::to_string(i) + ".md");
  return out;
}

TEST(ReadManyTest, CountsAndBudget) {
  TestFolder t;
  for (const auto& p : page_paths(129)) t.write(p, "page " + p);
  for (const auto& p : page_paths(20, "big")) t.sized(p, 1u << 20);
  t.sized("huge.md", 10u << 20);
  FolderRoot root = t.open();

  auto over = read_many(root, page_paths(129));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);

  auto all = read_many(root, page_paths(128));
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 128u);
  for (std::size_t i = 0; i < 128; ++i) {
    ASSERT_TRUE((*all)[i] && *(*all)[i]) << i;
    EXPECT_EQ((*(*all)[i])->text, "page p/" + std::to_string(i) + ".md");
  }

  // 4 MiB exactly fits; the fifth MiB would exceed the answer's budget.
  auto big = read_many(root, page_paths(20, "big"));
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 4u);
  for (const auto& item : *big) EXPECT_TRUE(item && *item && (*item)->text.size() == (1u << 20));

  auto huge = read_many(root, {"huge.md"});
  ASSERT_TRUE(huge);
  ASSERT_EQ(huge->size(), 1u);
  ASSERT_TRUE((*huge)[0] && *(*huge)[0]);
  EXPECT_EQ((*(*huge)[0])->text.size(), 10u << 20);

  EXPECT_TRUE(read_many(root, {})->empty());
}

// Items keep their places whatever each path gives, with and without worker threads.
TEST(ReadManyTest, MixedItemsInOrder) {
  TestFolder t;
  t.write("a.md", "a");
  t.mkdir("dir.md");
  t.sized("side/large.md", 300 * 1024);  // over the per-file share of a 20-path batch
  t.write("side/b.md", "b");
  FolderRoot root = t.open();
  for (std::size_t n : {4u, 20u}) {
    std::vector<std::string> paths = {"a.md", "image.png", "missing.md", "dir.md", "../x.md", "side/large.md",
                                      "side/b.md", "gone/c.md"};
    while (paths.size() < n) paths.push_back("a.md");
    auto got = read_many(root, paths);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), paths.size());
    const auto& items = *got;
    EXPECT_EQ((*items[0])->text, "a");
    EXPECT_EQ(items[1].error().kind, ErrorKind::Unsupported);
    EXPECT_FALSE(*items[2]);
    EXPECT_EQ(items[3].error().kind, ErrorKind::BadPath);
    EXPECT_EQ(items[4].error().kind, ErrorKind::BadPath);
    ASSERT_TRUE(items[5] && *items[5]) << n;
    EXPECT_EQ((*items[5])->text.size(), 300u * 1024);
    EXPECT_EQ((*items[6])->text, "b");
    EXPECT_FALSE(*items[7]);
    for (std::size_t i = 8; i < n; ++i) EXPECT_EQ((*items[i])->text, "a");
  }
}

// Any number of paths, each read and hashed as read_many reads it, with the texts dropped; the
// same outcomes in place with one reader and with workers.
TEST(FingerprintManyTest, SameOutcomesAsReadMany) {
  TestFolder t;
  t.write("a.md", "a");
  t.mkdir("dir.md");
  t.sized("side/huge.md", 10u << 20);  // past read_many's per-answer budget
  t.write("side/bad.md", std::string("\xff\xfe", 2));
  for (const auto& p : page_paths(300)) t.write(p, "page " + p);
  FolderRoot root = t.open();
  const std::vector<std::string> odd = {"a.md", "image.png", "missing.md", "dir.md", "../x.md", "side/huge.md", "side/bad.md", "gone/c.md"};
  for (std::size_t n : {8u, 300u}) {
    std::vector<std::string> paths = odd;
    for (const auto& p : page_paths(n - odd.size())) paths.push_back(p);
    auto got = fingerprint_many(root, paths);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto single = read_text(root, paths[i]);
      const auto& item = (*got)[i];
      ASSERT_EQ(item.has_value(), single.has_value()) << paths[i];
      if (!item) {
        EXPECT_EQ(item.error().kind, single.error().kind) << paths[i];
        continue;
      }
      ASSERT_EQ(item->has_value(), single->has_value()) << paths[i];
      if (!*item) continue;
      EXPECT_EQ((*item)->hash, (*single)->hash) << paths[i];
      EXPECT_EQ((*item)->file_id, (*single)->file_id) << paths[i];
      EXPECT_TRUE((*item)->text.empty()) << paths[i];
    }
  }
  EXPECT_TRUE(fingerprint_many(root, {})->empty());
}

// With the identities a caller holds, a file found with its identity is still read and checked
// whole but not hashed; a file found with another identity, or none given, is hashed.
TEST(FingerprintManyTest, KnownIdentitiesSpareOnlyTheirHashes) {
  TestFolder t;
  t.write("a.md", "a");
  t.write("b.md", "b");
  t.write("bad.md", std::string("\xff\xfe", 2));
  t.sized("huge.md", kTextLimit + 1);
  FolderRoot root = t.open();
  const std::vector<std::string> names = {"a.md", "b.md", "bad.md", "huge.md", "missing.md"};
  std::vector<std::string> ids;
  for (const auto& name : {"a.md", "b.md"}) ids.push_back((*read_text(root, name))->file_id);
  // Files that no read gives an identity for: taken from the opened file as the reads take it.
  auto bad = open_file(root.handle.get(), "bad.md");
  auto huge = open_file(root.handle.get(), "huge.md");
  ASSERT_TRUE(bad && huge);
  for (std::size_t n : {5u, 200u}) {
    std::vector<std::string> paths = names;
    // a.md with its own identity, b.md with a.md's, bad.md and huge.md with their own; then a.md,
    // known, again.
    std::vector<std::optional<std::string>> known = {ids[0], ids[0], file_id_text(bad->meta), file_id_text(huge->meta), ids[0]};
    while (paths.size() < n) {
      paths.push_back("a.md");
      known.push_back(ids[0]);
    }
    auto got = fingerprint_many(root, paths, known);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), n);
    ASSERT_TRUE((*got)[0] && *(*got)[0]);
    EXPECT_EQ((*(*got)[0])->file_id, ids[0]);
    EXPECT_TRUE((*(*got)[0])->hash.empty());
    ASSERT_TRUE((*got)[1] && *(*got)[1]);
    EXPECT_EQ((*(*got)[1])->file_id, ids[1]);
    EXPECT_EQ((*(*got)[1])->hash, sha256_hex(std::string_view("b")));
    ASSERT_FALSE((*got)[2]);
    EXPECT_EQ((*got)[2].error().detail, "not_utf8");
    ASSERT_FALSE((*got)[3]);
    EXPECT_EQ((*got)[3].error().kind, ErrorKind::TooLarge);
    ASSERT_TRUE((*got)[4]);
    EXPECT_FALSE(*(*got)[4]);
    for (std::size_t i = 5; i < n; ++i) EXPECT_TRUE((*got)[i] && *(*got)[i] && (*(*got)[i])->hash.empty()) << i;
  }
  EXPECT_FALSE(fingerprint_many(root, names, std::vector<std::optional<std::string>>(2)));
}

// A memo's hash answers only for a file whose metadata is as it was when hashed: any change
// made since — the same number of bytes with the old write time put back, another file renamed
// over it, a file grown, removed or made a folder — is read and hashed anew, as without a memo.
TEST(FingerprintManyTest, MemoAnswersOnlyUnchangedFiles) {
  constexpr std::int64_t kHour = 3'600'000'000'000;
  using Change = void (*)(TestFolder&, const std::string&);
  const std::pair<const char*, Change> changes[] = {
      {"same size, old write time", [](TestFolder& t, const std::string& p) {
         struct stat before;
         ASSERT_EQ(::stat(t.at(p).c_str(), &before), 0);
         t.write(p, "page TWO");
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, t.at(p).c_str(), times, 0), 0);
       }},
      {"renamed over", [](TestFolder& t, const std::string& p) {
         t.write("other.md", "page TWO");
         fs::rename(t.at("other.md"), t.at(p));
       }},
      {"grown", [](TestFolder& t, const std::string& p) { t.write(p, "page one!"); }},
      {"removed", [](TestFolder& t, const std::string& p) { fs::remove(t.at(p)); }},
      {"made a folder", [](TestFolder& t, const std::string& p) {
         fs::remove(t.at(p));
         t.mkdir(p);
       }},
  };
  for (const auto& [name, change] : changes) {
    TestFolder t;
    std::vector<std::string> paths = page_paths(100);
    for (const auto& p : paths) t.write(p, "page one");
    FolderRoot root = t.open();
    ASSERT_TRUE(root.stamps_changes) << "the test folder's file system keeps no hashes";
    // The files count as long settled: the memo's clock runs an hour ahead.
    HashMemo memo([] { return wall_clock_ns() + kHour; });
    ASSERT_TRUE(fingerprint_many(root, paths, {}, &memo));
    std::atomic<int> opened = 0;
    fault::arm("storage.read_bounded.opened", [&opened] { ++opened; });
    auto kept = fingerprint_many(root, paths, {}, &memo);
    ASSERT_TRUE(kept);
    EXPECT_EQ(opened, 0) << name << ": unchanged files are answered unopened";
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto single = read_text(root, paths[i]);
      ASSERT_TRUE((*kept)[i] && *(*kept)[i] && single && *single);
      EXPECT_EQ((*(*kept)[i])->hash, (*single)->hash);
      EXPECT_EQ((*(*kept)[i])->file_id, (*single)->file_id);
    }
    opened = 0;
    change(t, paths[7]);
    auto got = fingerprint_many(root, paths, {}, &memo);
    ASSERT_TRUE(got);
    auto fresh = read_text(root, paths[7]);
    const auto& item = (*got)[7];
    ASSERT_EQ(item.has_value(), fresh.has_value()) << name;
    if (!item) {
      EXPECT_EQ(item.error().kind, fresh.error().kind) << name;
    } else {
      ASSERT_EQ(item->has_value(), fresh->has_value()) << name;
      if (*item) {
        EXPECT_EQ((*item)->hash, (*fresh)->hash) << name;
        EXPECT_NE((*item)->hash, sha256_hex(std::string_view("page one"))) << name;
      }
    }
    EXPECT_LE(opened, 2) << name << ": only the changed file is read";
  }
}

// Files changed shortly before they were read are read again every time: a second change in the
// same tick of the file system's clock could leave their metadata as it was.
TEST(FingerprintManyTest, MemoKeepsNoRecentlyChangedFile) {
  TestFolder t;
  std::vector<std::string> paths = page_paths(100);
  for (const auto& p : paths) t.write(p, "page one");
  FolderRoot root = t.open();
  HashMemo memo;
  ASSERT_TRUE(fingerprint_many(root, paths, {}, &memo));
  std::atomic<int> opened = 0;
  fault::arm("storage.read_bounded.opened", [&opened] { ++opened; });
  ASSERT_TRUE(fingerprint_many(root, paths, {}, &memo));
  EXPECT_EQ(opened, 100);
}

}  // namespace
}  // namespace storage
