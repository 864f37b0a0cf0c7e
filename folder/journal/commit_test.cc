/*
 * Runs commits against a real temporary folder and database and compares files, tables and results
 * afterwards. The fixture lays out two pages, an image and a project marker; a test builds its
 * writes from what is on disk at that moment, so it can make them stale on purpose by changing a
 * file later. Fault points serve as hooks: they count folder flushes, or change files between
 * recording and applying or between two writes. Refusals are checked for their error code and for
 * what they leave behind.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "folder/fault.h"
#include "folder/journal/recovery.h"
#include "folder/journal/test_support.h"
#include "folder/journal/text.h"

namespace journal::testing {
namespace {

// The two ids have the same length, so swapping one for the other in a marker keeps the file's
// size. The marker test below depends on that.
constexpr const char* kProject = "0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e10";
constexpr const char* kOther = "5d2f1e8c-3a4b-4c6d-8e9f-0a1b2c3d4e5f";

std::string marker(const std::string& id) { return R"({"id":")" + id + R"(","version":1})"; }

std::string base64(std::string_view bytes) { return encode_base64(bytes); }

// Gives each test its own folder, database and opened root. Write is filled in the order path,
// expected hash, expected id, text, so {"n.md", {}, {}, "t"} creates a file and a hash with an
// empty text deletes one.
class CommitTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    write_file(dir_ / "a.md", "old a");
    write_file(dir_ / "notes" / "b.md", "old b");
    write_file(dir_ / "img.png", "png bytes");
    write_file(dir_ / ".quillfen" / "project.json", marker(kProject));
    // The root is opened after the files are in place, so the project marker is already there when
    // it is read.
    db_ = open_db();
    root_ = open_project();
  }
  void TearDown() override {
    // Armed hooks capture locals of the test by reference. A failed ASSERT leaves the test early,
    // so they are disarmed here and cannot run in a later test with dead references.
    fault::disarm_all();
    TempDir::TearDown();
  }
  storage::FileRead disk(const std::string& path) {
    auto read = storage::read_text(root_, path);
    // A failed read is recorded but does not stop the test; the caller goes on with an empty
    // FileRead.
    EXPECT_TRUE(read.has_value() && read->has_value()) << path;
    return read && *read ? **read : storage::FileRead{};
  }
  // A write replacing `path` as it is on disk now.
  Write replace(const std::string& path, std::optional<std::string> text) {
    // Hash and id are those at the time of the call, so a file changed after this makes the write
    // stale.
    auto now = disk(path);
    return Write{path, now.hash, now.file_id, std::move(text)};
  }
  std::string index_key() const { return "vault:" + root_.id + ":index"; }
  std::int64_t count(const char* table) { return scalar(db_, std::string("SELECT count(*) FROM ") + table); }

  Database db_;
  storage::FolderRoot root_;
};

// Each case breaks one rule, and the checks after it are the same: the expected code, empty
// tables, an untouched cache and an unchanged folder. Since the cases share one database, an
// intent left by one would also turn the next into conflict:pending.
TEST_F(CommitTest, BadCommitsRecordAndWriteNothing) {
  const std::size_t mib = 1 << 20;
  auto a = disk("a.md");
  // The same name twice: once with é as one code point, once as e followed by a combining accent.
  // The bytes differ, the NFC form does not.
  std::string nfc = "caf\xc3\xa9.md";
  std::string nfd = "cafe\xcc\x81.md";
  // The size cases go one byte over the limit. In the loose-bits case, QR== holds 12 bits for one
  // byte, and R is 17, or 010001, so the four bits left over are not zero. The case with a million
  // brackets must come back as an error and not exhaust the stack.
  struct Case {
    const char* name;
    Commit commit;
    std::string code;
  } cases[] = {
      {"no writes", {{}, {{"k", "v"}}}, "bad_path"},
      {"same path twice", {{{"n.md", {}, {}, "1"}, {"n.md", {}, {}, "2"}}}, "bad_path"},
      {"same NFC form", {{{nfc, {}, {}, "1"}, {nfd, {}, {}, "2"}}}, "bad_path"},
      {"new file without text", {{{"n.md", {}, {}, {}}}}, "bad_path"},
      {"new file with an id", {{{"n.md", {}, a.file_id, "t"}}}, "bad_path"},
      {"new file that exists", {{{"a.md", {}, {}, "t"}}}, "conflict:a.md"},
      {"stale hash", {{{"a.md", std::string(64, '0'), {}, "t"}}}, "conflict:a.md"},
      {"stale id", {{{"a.md", a.hash, "1:2:3", "t"}}}, "conflict:a.md"},
      {"expected file is missing", {{{"gone.md", a.hash, {}, "t"}}}, "conflict:gone.md"},
      {"later write conflicts", {{{"n.md", {}, {}, "t"}, {"a.md", {}, {}, "t"}}}, "conflict:a.md"},
      {"path against the policy", {{{"../x.md", {}, {}, "t"}}}, "bad_path"},
      // Creating would refuse a folder that differs from one on disk in case only.
      {"case twin of a folder", {{{"Notes/x.md", {}, {}, "t"}}}, "bad_path"},
      {"case twin below a new folder", {{{"new/x.md", {}, {}, "t"}, {"NOTES/deep/y.md", {}, {}, "t"}}}, "bad_path"},
      {"case twins made by one commit", {{{"New/x.md", {}, {}, "t"}, {"new/y.md", {}, {}, "t"}}}, "bad_path"},
      {"case twins deeper down", {{{"notes/Sub/x.md", {}, {}, "t"}, {"notes/sub/y/z.md", {}, {}, "t"}}}, "bad_path"},
      {"not a metadata form", {{{".quillfen/notes.json", {}, {}, "{}"}}}, "bad_path"},
      {"not a page", {{{"drawing.svg", {}, {}, "<svg/>"}}}, "unsupported"},
      {"text with NUL", {{{"n.md", {}, {}, std::string("a\0b", 3)}}}, "unsupported"},
      {"text over 16 MiB", {{{"n.md", {}, {}, std::string(16 * mib + 1, 'x')}}}, "too_large"},
      {"side file not an object", {{{".quillfen/project.json", {}, {}, "[]"}}}, "unsupported"},
      {"side file not JSON", {{{".quillfen/project.json", {}, {}, "{"}}}, "invalid_metadata"},
      {"side file with trailing text", {{{".quillfen/project.json", {}, {}, "{} x"}}}, "invalid_metadata"},
      {"side file nested a million deep", {{{".quillfen/project.json", {}, {}, std::string(1'000'000, '[')}}},
       "invalid_metadata"},
      {"bad cache key", {{{"n.md", {}, {}, "t"}}, {{"a\xc2\x85", "v"}}}, "bad_path"},
      {"cache value over 128 MiB", {{{"n.md", {}, {}, "t"}}, {{"k", std::string(128 * mib + 1, 'v')}}}, "too_large"},
      {"media that exists", {{{"img.png", {}, {}, base64("x")}}}, "conflict:img.png"},
      {"media with an expectation", {{{"new.png", a.hash, {}, base64("x")}}}, "bad_path"},
      {"media without text", {{{"new.png", {}, {}, {}}}}, "bad_path"},
      {"media not base64", {{{"new.png", {}, {}, "not base64!"}}}, "unsupported"},
      {"media with loose bits", {{{"new.png", {}, {}, "QR=="}}}, "unsupported"},
      {"media over 32 MiB", {{{"new.png", {}, {}, base64(std::string(32 * mib + 1, 'm'))}}}, "too_large"},
      {"media inside a written file's name", {{{"x.md", {}, {}, "t"}, {"x.md/p.png", {}, {}, base64("x")}}}, "bad_path"},
      {"media commit, page path taken", {{{"a.md", {}, {}, "t"}, {"p.png", {}, {}, base64("x")}}}, "conflict:a.md"},
      {"folder key without an index edit", {{{"n.md", {}, {}, "t"}}, {{"vault:" + root_.id + ":page", "{}"}}},
       "folder_replaced"},
      {"index edit of another folder", {{{"n.md", {}, {}, "t"}}, {{"vault:other:index", R"({"id":")" + std::string(kProject) + "\"}"}}},
       "folder_replaced"},
      {"index names another project", {{{"n.md", {}, {}, "t"}}, {{index_key(), R"({"id":")" + std::string(kOther) + "\"}"}}},
       "folder_replaced"},
      {"index without an id", {{{"n.md", {}, {}, "t"}}, {{index_key(), R"({"name":"x"})"}}}, "folder_replaced"},
      {"two index edits",
       {{{"n.md", {}, {}, "t"}},
        {{index_key(), R"({"id":")" + std::string(kProject) + "\"}"}, {"vault:x:index", "{}"}}},
       "folder_replaced"},
  };
  // Taken before the loop and compared after each case, so a file written by mistake shows at the
  // case that wrote it.
  auto before = snapshot(dir_);
  // A cache value that cases try to replace: still reading k=kept afterwards shows that no edit
  // got through.
  ASSERT_TRUE(cache_write(db_, CacheChange{"k", "kept"}).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = commit(db_, root_, c.commit);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(error_text(got.error()), c.code);
    EXPECT_EQ(count("pending"), 0);
    EXPECT_EQ(count("pending_files"), 0);
    EXPECT_EQ(count("pending_edits"), 0);
    EXPECT_EQ(count("history"), 0);
    EXPECT_EQ(scalar_text(db_, "SELECT group_concat(key || '=' || value) FROM cache"), "k=kept");
    // A refusal in the middle of recording must also end its transaction, or the next BEGIN would
    // fail.
    EXPECT_FALSE(db_.in_transaction());
    EXPECT_EQ(snapshot(dir_), before);
  }
}

// The code stays "bad_path"; the detail (logs and tests only) says which rule refused what.
TEST_F(CommitTest, ABadPathSaysWhatWasRefused) {
  // Supplies a real id and hash for the cases that send an expectation where none is allowed.
  auto a = disk("a.md");
  struct Case {
    Commit commit;
    std::string detail;
  } cases[] = {
      {{{}, {{"k", "v"}}}, "the commit writes no file"},
      {{{{"n.md", {}, {}, "1"}, {"n.md", {}, {}, "2"}}}, "n.md is written twice"},
      {{{{"n.md", {}, {}, {}}}}, "n.md is new but has no text"},
      {{{{"n.md", {}, a.file_id, "t"}}}, "n.md is new but expects a file id"},
      {{{{"New/x.md", {}, {}, "t"}, {"new/y.md", {}, {}, "t"}}}, "folder new differs in case only from one this commit creates"},
      {{{{"n.md", {}, {}, "t"}}, {{"a\xc2\x85", "v"}}}, "cache key a\xc2\x85 is not valid"},
      {{{{"new.png", a.hash, {}, base64("x")}}}, "new.png is media that expects an existing file"},
      {{{{"x.md", {}, {}, "t"}, {"x.md/p.png", {}, {}, base64("x")}}}, "x.md/p.png lies inside x.md, a file this commit writes"},
  };
  for (const auto& c : cases) {
    auto got = commit(db_, root_, c.commit);
    ASSERT_FALSE(got.has_value()) << c.detail;
    EXPECT_EQ(error_text(got.error()), "bad_path") << c.detail;
    // The detail quotes the path as it was sent and names the rule, which tells apart refusals
    // that share one code.
    EXPECT_EQ(got.error().detail, c.detail);
  }
}

// A refused commit leaves no intent, so the next one is not blocked behind it.
TEST_F(CommitTest, ACaseTwinCommitLeavesNothingForTheNext) {
  // The folder on disk is notes, so NOTES is a case twin. The commit after it uses the right
  // spelling and mixes an existing folder, new nested folders and a replaced file.
  auto twin = commit(db_, root_, Commit{{{"NOTES/x.md", {}, {}, "t"}}, {}});
  ASSERT_FALSE(twin.has_value());
  EXPECT_EQ(error_text(twin.error()), "bad_path");
  // Folders made by the same commit under one spelling are fine.
  auto next = commit(db_, root_,
                     Commit{{{"notes/x.md", {}, {}, "t"}, replace("a.md", "new a"), {"New/Deep/a.md", {}, {}, "a"},
                             {"New/Deep/b.md", {}, {}, "b"}, {"New/c.md", {}, {}, "c"}},
                            {}});
  ASSERT_TRUE(next.has_value()) << error_text(next.error());
  EXPECT_EQ(count("pending"), 0);
  EXPECT_EQ(read_file(dir_ / "notes/x.md"), "t");
  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");
  EXPECT_EQ(read_file(dir_ / "New/Deep/b.md"), "b");
  // On a case-sensitive file system NOTES would be a second folder next to notes, so its absence
  // shows that the refused commit made nothing.
  EXPECT_FALSE(fs::exists(dir_ / "NOTES"));
}

// Files are flushed one by one, their folders once per commit: a folder flush per write made
// big commits twice as slow. The folders a commit makes are among them, each flushed at the end
// with the rest (a flush per folder made held up an import of a thousand page folders), and the
// root with them, where the first of them is named.
TEST_F(CommitTest, EachChangedFolderIsFlushedOnce) {
  // Counts the flushes by fault point. Comparing the whole map also demands that a point missing
  // from the expected one was not hit at all, so here storage.sync_dir must stay silent.
  std::map<std::string, int> flushes;
  for (const char* point : {"storage.sync_dir", "journal.sync_folder"}) {
    fault::arm(point, [&flushes, point] { ++flushes[point]; });
  }
  // 42 writes touch two folders, the root and notes, so two flushes are expected however many
  // files each folder gets.
  Commit change{{replace("a.md", "new a"), replace("notes/b.md", "new b")}, {}};
  for (int i = 0; i < 20; ++i) {
    change.writes.push_back(Write{"notes/n" + std::to_string(i) + ".md", {}, {}, "n"});
    change.writes.push_back(Write{"p" + std::to_string(i) + ".md", {}, {}, "p"});
  }
  auto done = commit(db_, root_, change);
  ASSERT_TRUE(done.has_value()) << error_text(done.error());
  EXPECT_EQ(flushes, (std::map<std::string, int>{{"journal.sync_folder", 2}}));
  EXPECT_EQ(read_file(dir_ / "notes/n19.md"), "n");

  flushes.clear();
  Commit made{{}, {}};
  // Each round adds a page, an image in a folder named after the page and a page one level deeper,
  // so one commit creates nested folders for both text and media.
  for (int i = 0; i < 3; ++i) {
    std::string page = "Import/Part " + std::to_string(i);
    made.writes.push_back(Write{page + ".md", {}, {}, "page"});
    made.writes.push_back(Write{page + "/image.png", {}, {}, base64("png")});
    made.writes.push_back(Write{page + "/deeper/more.md", {}, {}, "more"});
  }
  done = commit(db_, root_, made);
  ASSERT_TRUE(done.has_value()) << error_text(done.error());
  // "", Import, three page folders and their three deeper ones.
  EXPECT_EQ(flushes, (std::map<std::string, int>{{"journal.sync_folder", 8}}));
  EXPECT_EQ(read_file(dir_ / "Import/Part 2/deeper/more.md"), "more");
  EXPECT_EQ(read_file(dir_ / "Import/Part 1/image.png"), "png");
}

// The oversized lists repeat one path and one key. A repeated path would be bad_path if the writes
// were looked at, so too_large shows that the counts are checked first.
TEST_F(CommitTest, CountLimits) {
  Commit many;
  many.writes.resize(kMaxCommitWrites + 1, Write{"n.md", {}, {}, "t"});
  auto got = commit(db_, root_, many);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(error_text(got.error()), "too_large");
  Commit edits{{{"n.md", {}, {}, "t"}}, std::vector<CacheChange>(kMaxCommitEdits + 1, CacheChange{"k", "v"})};
  got = commit(db_, root_, edits);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(error_text(got.error()), "too_large");
}

// One commit with the four kinds of write: a replaced page, a deleted page, a new page in new
// folders and a new side file. It also sets one cache key and removes another.
TEST_F(CommitTest, WritesFilesCacheAndHistory) {
  // The deletion sends the hash without the file id, which is allowed: the id is compared when it
  // is given.
  auto b = disk("notes/b.md");
  Commit change{{replace("a.md", "new a"),
                 Write{"notes/b.md", b.hash, {}, std::nullopt},
                 Write{"deep/er/c.md", {}, {}, "new c"},
                 Write{".quillfen/pages/00000000-0000-4000-8000-000000000001.json", {}, {}, R"({"x":1})"}},
                {{index_key(), R"({"id":")" + std::string(kProject) + R"(","other":[1,2]})"}, {"gone", std::nullopt}}};
  // Stored beforehand so that the edit without a value has something to remove.
  ASSERT_TRUE(cache_write(db_, CacheChange{"gone", "x"}).has_value());
  auto result = commit(db_, root_, change);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());

  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");
  EXPECT_FALSE(fs::exists(dir_ / "notes" / "b.md"));
  EXPECT_EQ(read_file(dir_ / "deep" / "er" / "c.md"), "new c");
  EXPECT_EQ(*cache_get(db_, index_key()), change.cache[0].value);
  EXPECT_EQ(*cache_get(db_, "gone"), std::nullopt);
  EXPECT_EQ(count("pending"), 0);
  EXPECT_EQ(count("pending_files"), 0);

  // The replaced texts, not the new ones, are kept; a new file adds nothing.
  EXPECT_EQ(scalar_text(db_, "SELECT group_concat(path || '=' || body, ' ') FROM (SELECT * FROM history ORDER BY id)"),
            "a.md=old a notes/b.md=old b");

  ASSERT_EQ(result->hashes.size(), 4u);
  EXPECT_EQ(result->hashes[0], storage::sha256_hex(std::string("new a")));
  EXPECT_EQ(result->hashes[1], std::nullopt);
  EXPECT_EQ(result->hashes[2], storage::sha256_hex(std::string("new c")));
  EXPECT_EQ(result->hashes[3], storage::sha256_hex(std::string(R"({"x":1})")));
  // Read back after the commit: the reported id and time must be those of the file now on disk,
  // not those of the one it replaced.
  auto a = disk("a.md");
  EXPECT_EQ(result->ids[0], a.file_id);
  EXPECT_EQ(result->modified[0], a.modified);
  EXPECT_EQ(result->ids[2], disk("deep/er/c.md").file_id);
  // The deletion and the side file report neither id nor time, but they keep their places in the
  // lists.
  for (std::size_t i : {1u, 3u}) {
    EXPECT_EQ(result->ids[i], std::nullopt);
    EXPECT_EQ(result->modified[i], std::nullopt);
  }
}

// The index edit names a project while the folder has no marker, and the commit passes because it
// writes the marker itself.
TEST_F(CommitTest, ACommitMayCreateTheProjectMarker) {
  fs::remove_all(dir_ / ".quillfen");
  std::string index = R"({"id":")" + std::string(kProject) + "\"}";
  Commit creating{{Write{".quillfen/project.json", {}, {}, marker(kProject)}, replace("a.md", "new a")},
                  {{index_key(), index}}};
  auto result = commit(db_, root_, creating);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(read_file(dir_ / ".quillfen" / "project.json"), marker(kProject));
  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");

  // Once it exists, the marker must keep naming the project.
  write_file(dir_ / ".quillfen" / "project.json", marker(kOther));
  // The same index edit is now refused, because the marker on disk names the other project. No
  // intent is left, so the refusal came before applying.
  auto refused = commit(db_, root_, Commit{{replace("a.md", "newer a")}, {{index_key(), index}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(error_text(refused.error()), "folder_replaced");
  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");
  EXPECT_EQ(count("pending"), 0);
}

// After its first read of the marker a commit goes by the file's metadata; whatever changes the
// marker in between writes shows there, a rewrite in place that puts the write time back too.
TEST_F(CommitTest, AMarkerChangedBetweenWritesStopsTheRest) {
  // Puts access and write time back to earlier values. The change time cannot be set this way: the
  // system moves it to now, so the rewrite still leaves a trace in the metadata.
  auto set_times = [](const fs::path& p, const struct stat& like) {
    const struct timespec times[2] = {like.st_atim, like.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
  };
  // The touched marker has new metadata but the same content, so a difference in metadata alone
  // must not end the commit. The last two cases name the other project and must end it.
  struct Case {
    const char* name;
    std::function<void(const fs::path& marker)> change;
    std::string code;  // empty: the commit goes through
  } cases[] = {
      {"unchanged", [](const fs::path&) {}, ""},
      {"touched, still naming the project", [](const fs::path& m) { ASSERT_EQ(::utimensat(AT_FDCWD, m.c_str(), nullptr, 0), 0); }, ""},
      {"rewritten in place, same size, times put back",
       [&](const fs::path& m) {
         struct stat before{};
         ASSERT_EQ(::stat(m.c_str(), &before), 0);
         write_file(m, marker(kOther));
         set_times(m, before);
       },
       "folder_replaced"},
      {"replaced by a renamed file, same size and times",
       [&](const fs::path& m) {
         struct stat before{};
         ASSERT_EQ(::stat(m.c_str(), &before), 0);
         // Renaming puts another file at the marker's path, so the inode differs although size and
         // write time match.
         fs::path other = m.parent_path() / "other.json";
         write_file(other, marker(kOther));
         set_times(other, before);
         fs::rename(other, m);
       },
       "folder_replaced"},
  };
  // Each case has a project of its own whose marker is older than the settling time, so that the
  // checks after the first one go by its metadata.
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    folders.push_back(base_ / ("case-" + std::to_string(i)));
    write_file(folders.back() / ".quillfen" / "project.json", marker(kProject));
  }
  // One wait for the folders of all cases, which is why they are created in a loop of their own.
  // The extra 100 ms keeps the markers clear of the limit.
  std::this_thread::sleep_for(std::chrono::nanoseconds(MarkerChecks::kMarkerSettled + 100'000'000));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto root = storage::open_root(folders[i].string());
    ASSERT_TRUE(root.has_value()) << c.name;
    std::string index = R"({"id":")" + std::string(kProject) + "\"}";
    // The index edit names the project, which ties the commit to the marker.
    Commit change{{}, {{"vault:" + root->id + ":index", index}}};
    for (int n = 0; n < 5; ++n) change.writes.push_back(Write{"n" + std::to_string(n) + ".md", {}, {}, "new"});
    int files = 0;
    fault::arm("journal.after-file", [&] {
      // The hook runs after each written file but acts after the first, so n0.md is already
      // written when the marker changes.
      if (++files == 1) c.change(folders[i] / ".quillfen" / "project.json");
    });
    auto result = commit(db_, *root, change);
    // Disarmed before the assertions, since the hook refers to files, a local of this round.
    fault::disarm_all();
    if (c.code.empty()) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << error_text(result.error());
      EXPECT_TRUE(fs::exists(folders[i] / "n4.md")) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(error_text(result.error()), c.code) << c.name;
      EXPECT_TRUE(fs::exists(folders[i] / "n0.md")) << c.name;
      // Writing stops at the next file: n0.md stays and n1.md is not made. The intent left behind
      // belongs to this case's own root and does not block the other cases.
      EXPECT_FALSE(fs::exists(folders[i] / "n1.md")) << c.name;
    }
  }
}

// Writing the text a page already has succeeds, but the file keeps its id and time, and no history
// row is added. The result still reports the id.
TEST_F(CommitTest, UnchangedTextIsRecordedButNotRewritten) {
  auto before = disk("a.md");
  auto result = commit(db_, root_, Commit{{replace("a.md", "old a")}, {}});
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(count("history"), 0);
  auto after = disk("a.md");
  EXPECT_EQ(after.file_id, before.file_id);
  EXPECT_EQ(after.modified, before.modified);
  EXPECT_EQ(result->ids[0], before.file_id);
}

// Commit i replaces the text of the one before, so 101 commits push out "old a" and then v0 to
// v99. That is one row over the limit: "old a" goes, v99 is the newest, and v100 is on disk.
TEST_F(CommitTest, HistoryKeepsTheHundredNewestReplacedTexts) {
  for (int i = 0; i < 101; ++i) {
    auto result = commit(db_, root_, Commit{{replace("a.md", "v" + std::to_string(i))}, {}});
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
  }
  EXPECT_EQ(count("history"), 100);
  auto listed = history_list(db_, root_.id, "a.md");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->front().text, "v99");
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM history WHERE body='old a'"), 0);
}

TEST_F(CommitTest, MediaIsDecodedAndBudgeted) {
  const std::size_t mib = 1 << 20;
  // The length is given because the bytes contain a NUL, which would end a plain literal early.
  std::string bytes("\x89PNG\0\xff", 6);
  auto result = commit(db_, root_, Commit{{{"pics/new.png", {}, {}, base64(bytes)}, {"n.md", {}, {}, "t"}}, {}});
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(read_file(dir_ / "pics" / "new.png"), bytes);
  // The text sent for media is base64 and not the file's content, so no hash is reported for it;
  // the page in the same commit has one.
  EXPECT_EQ(result->hashes[0], std::nullopt);
  EXPECT_EQ(result->ids[0], std::nullopt);
  EXPECT_NE(result->hashes[1], std::nullopt);

  // 32 MiB per file and 96 MiB of media per commit: three files of 32 MiB use the whole budget.
  std::string big = base64(std::string(32 * mib, 'm'));
  auto exact = commit(db_, root_, Commit{{{"m0.png", {}, {}, big}}, {}});
  ASSERT_TRUE(exact.has_value()) << error_text(exact.error());
  EXPECT_EQ(fs::file_size(dir_ / "m0.png"), 32 * mib);
  // The first three files use up the 96 MiB, so the single byte of the fourth is too much. The
  // refusal comes while recording, which is why m1.png does not exist either.
  Commit four{{{"m1.png", {}, {}, big}, {"m2.png", {}, {}, big}, {"m3.png", {}, {}, big}, {"m4.png", {}, {}, base64("x")}},
              {}};
  auto over = commit(db_, root_, four);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(error_text(over.error()), "too_large");
  EXPECT_EQ(count("pending"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "m1.png"));
}

// A page sits in the middle of 300 new side files, so results must be matched to writes by
// position even where writes of different kinds alternate.
TEST_F(CommitTest, ManyNewSideFilesAreWrittenInBatches) {
  Commit change;
  for (int i = 0; i < 300; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    // Leading spaces are valid JSON whitespace, so each body is 1002 bytes long and still an
    // object.
    change.writes.push_back(Write{std::string(".quillfen/pages/") + id + ".json", {}, {}, std::string(1000, ' ') + "{}"});
  }
  // Inserted at index 150, the page is the one write that reports an id; side files report none. A
  // result shifted by one place would fail on both sides of it.
  change.writes.insert(change.writes.begin() + 150, replace("a.md", "new a"));
  auto result = commit(db_, root_, change);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(snapshot(dir_ / ".quillfen" / "pages").size(), 300u);
  for (std::size_t i = 0; i < change.writes.size(); ++i) {
    EXPECT_EQ(result->ids[i].has_value(), i == 150) << i;
  }
}

// A patched write keeps UTF-16 units of the file it expects around its text. The file holds a
// BOM, CRLF, two-byte, three-byte and four-byte (two-unit) characters: 9 units in 16 bytes.
TEST_F(CommitTest, PatchedWritesKeepUnitsOfTheExpectedFile) {
  // The literal is split after \xBF because a hex escape takes in the following hex digits, and
  // the a would be read as one of them.
  const std::string old = "\xEF\xBB\xBF" "a\xC3\xA9\r\n\xE4\xB8\xAD\xF0\x9F\x98\x80z";
  const std::string pair = "\xF0\x9F\x98\x80";
  struct Case {
    // Head and tail count UTF-16 units, while whole is given in bytes. To replace the pair, 6
    // units of head are 3+1+2+1+1+3 = 11 bytes and 1 unit of tail is the z.
    const char* name;
    std::uint64_t head, tail;
    std::string text, whole;
  } cases[] = {
      {"append", 9, 0, "!", old + "!"},
      {"insert after the BOM", 1, 8, "x", "\xEF\xBB\xBF" "x" + old.substr(3)},
      {"replace the pair", 6, 1, "P", old.substr(0, 11) + "Pz"},
      {"keep the pair at the end", 0, 3, "new", "new" + pair + "z"},
      {"everything replaced", 0, 0, "all new", "all new"},
      {"nothing changed", 9, 0, "", old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored for each case, since the one before has changed the file. replace() then takes the
    // hash and id of the fresh file.
    write_file(dir_ / "p.md", old);
    auto w = replace("p.md", c.text);
    // The hash names the finished text and not the part that is sent.
    w.patch = Patch{c.head, c.tail, storage::sha256_hex(c.whole)};
    auto result = commit(db_, root_, Commit{{w}, {}});
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    EXPECT_EQ(read_file(dir_ / "p.md"), c.whole);
    EXPECT_EQ(result->hashes[0], storage::sha256_hex(c.whole));
  }
  // The replaced text is history as for a whole write.
  EXPECT_EQ(scalar_text(db_, "SELECT body FROM history WHERE path = 'p.md' ORDER BY id DESC LIMIT 1"), old);

  // Refused before anything is recorded: a count that cuts a pair or passes the file, a hash
  // that is not the result's, a write with nothing to patch; a changed file is the usual conflict.
  write_file(dir_ / "p.md", old);
  // Sends one patch with the text x and returns the error code, or ok if it went through. The
  // callback can spoil the write after the patch is set, and the count shows that no intent was
  // recorded.
  auto refused = [&](std::uint64_t head, std::uint64_t tail, const std::string& whole, auto&& change) {
    auto w = replace("p.md", "x");
    w.patch = Patch{head, tail, storage::sha256_hex(whole)};
    change(w);
    auto got = commit(db_, root_, Commit{{w}, {}});
    EXPECT_EQ(count("pending"), 0);
    return got ? std::string("ok") : error_text(got.error());
  };
  auto as_is = [](Write&) {};
  // Six units end at byte 11 and the pair adds two, so 7 falls between its halves. From the end, z
  // is one unit and the pair makes three, so 2 does the same.
  EXPECT_EQ(refused(7, 0, old.substr(0, 13) + "x", as_is), "unsupported:patch");  // the head cuts the pair
  EXPECT_EQ(refused(0, 2, "x", as_is), "unsupported:patch");                      // so does the tail
  // Five units from the front are 8 bytes and five from the back are 9, together 17 in a file of
  // 16.
  EXPECT_EQ(refused(5, 5, "x", as_is), "unsupported:patch");                      // head and tail overlap
  EXPECT_EQ(refused(10, 0, old + "x", as_is), "unsupported:patch");               // past the end
  EXPECT_EQ(refused(9, 0, old + "y", as_is), "unsupported:patch");                // not the named result
  // The last three spoil the write itself. Without an expectation there is no file to cut from,
  // and media cannot be patched. With a stale hash the code is the conflict, which tells the
  // sender that the file has changed.
  EXPECT_EQ(refused(9, 0, old + "x", [](Write& w) { w.expected.reset(); w.expected_id.reset(); }), "unsupported:patch");
  EXPECT_EQ(refused(9, 0, old + "x", [](Write& w) { w.path = "img.png"; }), "unsupported:patch");
  EXPECT_EQ(refused(9, 0, old + "x", [](Write& w) { w.expected = std::string(64, '0'); }), "conflict:p.md");
  EXPECT_EQ(read_file(dir_ / "p.md"), old);
}

TEST_F(CommitTest, AFailedApplyKeepsTheIntentAndBlocksTheNextCommit) {
  // Another program rewrites b.md after the intent is recorded, before it is applied.
  fault::arm("journal.after-intent", [&] { write_file(dir_ / "notes" / "b.md", "outside"); });
  ASSERT_TRUE(cache_write(db_, CacheChange{"k", "old"}).has_value());
  auto first = commit(db_, root_, Commit{{replace("a.md", "new a"), replace("notes/b.md", "new b")}, {{"k", "new"}}});
  fault::disarm_all();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(error_text(first.error()), "conflict:notes/b.md");
  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");  // the earlier write stays written
  EXPECT_EQ(read_file(dir_ / "notes" / "b.md"), "outside");
  // The cache edit belongs to the same intent and is not applied when a file fails.
  EXPECT_EQ(*cache_get(db_, "k"), std::optional<std::string>("old"));
  EXPECT_EQ(count("pending"), 1);
  EXPECT_EQ(count("history"), 2);  // the history rows of the intent are kept

  // This commit touches none of the files of the first one and is refused all the same, because a
  // vault holds one intent at a time.
  auto second = commit(db_, root_, Commit{{{"n.md", {}, {}, "t"}}, {}});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(error_text(second.error()), "conflict:pending");
  EXPECT_FALSE(fs::exists(dir_ / "n.md"));
}

// The path exists again but leads to a new folder, while root_ was opened on the old one. The
// commit must notice the swap and write nothing into the newcomer.
TEST_F(CommitTest, ReplacedFolderIsRefused) {
  fs::rename(dir_, base_ / "elsewhere");
  fs::create_directory(dir_);
  auto got = commit(db_, root_, Commit{{{"n.md", {}, {}, "t"}}, {}});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(error_text(got.error()), "folder_replaced");
  EXPECT_EQ(count("pending"), 0);
}

}  // namespace
}  // namespace journal::testing
