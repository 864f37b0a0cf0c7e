/*
 * Runs the storage write functions against real temporary folders and checks both the answer and
 * what is left on disk. The usual path is to put files in a TestFolder, open it as a FolderRoot,
 * take the current hash and identity with read_ok, call a write function, then compare contents
 * and look for leftover files. Races are staged with hooks armed by name, which run inside the
 * call and play the other program. Those hooks often hold references to test locals, so they must
 * not fire once those locals are gone. The batch tests share mixed_writes, expected_at and
 * on_disk, which together tell for each index what must be on disk when a call stops partway.
 */
#include "folder/storage/replace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/test_folder.h"

namespace storage {
namespace {

using testing::TestFolder;
namespace fs = std::filesystem;

// A path that is written like a page but is not a text path, so a successful write to it answers
// nullopt. In a lost race the displaced content is kept beside it, not swapped back.
const std::string kSide = ".quillfen/pages/0b5c3a3e-7d1f-4c55-9a0e-2f4f1c9d8e7a.json";

// Takes the content before the expectations, unlike the field order of WriteRequest, so that short
// calls read naturally. An empty content means a deletion and an empty expected means that no file
// may exist. The flush field is left at its default, Now.
WriteRequest write_of(std::string path, std::optional<std::string> content, std::optional<std::string> expected = {},
                      std::optional<std::string> expected_id = {}) {
  return WriteRequest{std::move(path), std::move(expected), std::move(expected_id), std::move(content), false};
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed or missing
// read gives an empty FileRead, so the test goes on to fail its comparisons without dereferencing
// nothing.
FileRead read_ok(const FolderRoot& root, const std::string& path) {
  auto got = read_text(root, path);
  EXPECT_TRUE(got && *got) << path;
  return got && *got ? **got : FileRead{};
}

TEST(WriteAtomicTest, NewPageCreatesFoldersAndReportsIdentity) {
  TestFolder t;
  FolderRoot root = t.open();
  auto written = write_atomic(root, write_of("new/deep/page.md", "# Page\n"));
  ASSERT_TRUE(written) << written.error();
  // The answer has two layers: the outer one tells whether the write succeeded, the inner one
  // whether there is an identity to report. Both must hold before the fields are read.
  ASSERT_TRUE(*written);
  EXPECT_EQ(t.read("new/deep/page.md"), "# Page\n");
  FileRead now = read_ok(root, "new/deep/page.md");
  EXPECT_EQ((*written)->file_id, now.file_id);
  // Editors compare later reads with this answer, so it must equal what a fresh read of the same
  // file gives.
  EXPECT_EQ((*written)->modified, now.modified);
  EXPECT_TRUE(t.leftovers().empty());

  // Media and metadata writes report nothing.
  auto side = write_atomic(root, write_of(kSide, "{}"));
  ASSERT_TRUE(side);
  EXPECT_FALSE(*side);
  EXPECT_EQ(t.read(kSide), "{}");
}

// A write that makes its own name durable also flushes each folder it makes into its parent; one
// whose caller flushes every folder above it afterwards (a journaled commit) leaves them to that.
TEST(WriteAtomicTest, FoldersMadeOnTheWayAreFlushedByWhoeverFlushesTheName) {
  struct Case {
    FolderFlush flush;
    int flushes;  // "a", "a/b" and "a/b/c" made, then the name in "a/b/c"
  } cases[] = {{FolderFlush::Now, 4}, {FolderFlush::ByCaller, 0}};
  for (const Case& c : cases) {
    // A fresh folder for each case, because the folders made by the first case would leave nothing
    // to make, and so nothing to flush, in the second.
    TestFolder t;
    FolderRoot root = t.open();
    int flushes = 0;
    // Armed after the folder is opened and cleared right after the write, so the count holds the
    // flushes of this one call. With Now that is "a" into the root, "b" into "a", "c" into "a/b",
    // then the page's name into "a/b/c": four.
    fault::arm("storage.sync_dir", [&flushes] { ++flushes; });
    WriteRequest w = write_of("a/b/c/page.md", "# Page\n");
    w.flush = c.flush;
    auto written = write_atomic(root, w);
    fault::disarm_all();
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(flushes, c.flushes) << static_cast<int>(c.flush);
    EXPECT_EQ(t.read("a/b/c/page.md"), "# Page\n");
  }
}

// The new content arrives as a different file swapped in under the old name, so the identity must
// change, while the mode has to be carried over from the old file. Mode 0600 would show a file
// created with default permissions.
TEST(WriteAtomicTest, ReplaceKeepsPermissionsAndChangesIdentity) {
  TestFolder t;
  t.write("a.md", "old");
  fs::permissions(t.at("a.md"), fs::perms(0600));
  FolderRoot root = t.open();
  FileRead before = read_ok(root, "a.md");
  auto written = write_atomic(root, write_of("a.md", "new", before.hash, before.file_id));
  ASSERT_TRUE(written && *written) << written.error();
  EXPECT_EQ(t.read("a.md"), "new");
  EXPECT_EQ(fs::status(t.at("a.md")).permissions(), fs::perms(0600));
  EXPECT_NE((*written)->file_id, before.file_id);
  EXPECT_EQ((*written)->file_id, read_ok(root, "a.md").file_id);
  EXPECT_EQ(t.names(), std::vector<std::string>{"a.md"});
}

TEST(WriteAtomicTest, ExpectationsAreChecked) {
  TestFolder t;
  t.write("a.md", "disk");
  FolderRoot root = t.open();
  FileRead disk = read_ok(root, "a.md");
  struct Case {
    std::string name;
    WriteRequest request;
  };
  // Each row breaks one expectation. The stale identity comes with the right hash, so the identity
  // alone must cause the refusal. The deletion of c.md would succeed as a deletion of nothing if
  // it did not also name an identity. The last row builds the request directly because write_of
  // cannot set create_only.
  const Case cases[] = {
      {"expected hash, no file", write_of("b.md", "x", disk.hash)},
      {"no expectation over a file", write_of("a.md", "x")},
      {"stale hash", write_of("a.md", "x", sha256_hex("other"))},
      {"stale identity", write_of("a.md", "x", disk.hash, "1:2:3")},
      {"identity of a missing file", write_of("c.md", {}, {}, disk.file_id)},
      {"delete with stale hash", write_of("a.md", {}, sha256_hex("other"))},
      {"create only over a file", WriteRequest{"a.md", {}, {}, "x", true}},
  };
  for (const Case& c : cases) {
    auto got = write_atomic(root, c.request);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(folder_error_text(got.error()), "conflict:" + c.request.path) << c.name;
  }
  EXPECT_EQ(t.read("a.md"), "disk");
  EXPECT_EQ(t.names(), std::vector<std::string>{"a.md"});
}

// Deleting a name that does not exist, with no expectation, succeeds and reports nothing. Deleting
// a real file needs the hash that was last seen.
TEST(WriteAtomicTest, DeleteAndDeleteOfNothing) {
  TestFolder t;
  t.write("a.md", "bye");
  FolderRoot root = t.open();
  auto nothing = write_atomic(root, write_of("none.md", {}));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  FileRead disk = read_ok(root, "a.md");
  auto gone = write_atomic(root, write_of("a.md", {}, disk.hash, disk.file_id));
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_TRUE(t.names().empty());
}

// A rename can replace a file whose own mode forbids writing, since it needs rights on the folder
// only. The refusal for mode 0444 therefore has to come from a check made by the write itself.
TEST(WriteAtomicTest, ReadOnlyFilesAreLeftAlone) {
  TestFolder t;
  struct Case {
    std::string name;
    std::string flag;  // chattr flag, or empty for mode 0444
  };
  const Case cases[] = {{"mode 0444", ""}, {"immutable", "+i"}, {"append only", "+a"}};
  for (const Case& c : cases) {
    t.write("a.md", "keep");
    if (c.flag.empty()) {
      fs::permissions(t.at("a.md"), fs::perms(0444));
    } else if (!TestFolder::chattr(t.at("a.md"), c.flag)) {
      std::cout << "skipped (" << c.name << "): the file system refuses chattr " << c.flag << "\n";
      // Setting these flags needs privileges and a file system that supports them. The file stays
      // in place here, and the next case writes over it.
      continue;
    }
    FolderRoot root = t.open();
    FileRead disk = read_ok(root, "a.md");
    // One replacement and one deletion with the same hash and identity. Both remain valid for the
    // second round because the first must have left the file untouched.
    for (auto content : {std::optional<std::string>("new"), std::optional<std::string>()}) {
      auto got = write_atomic(root, write_of("a.md", content, disk.hash, disk.file_id));
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, ErrorKind::ReadOnly) << c.name;
    }
    EXPECT_EQ(t.read("a.md"), "keep");
    EXPECT_EQ(t.names(), std::vector<std::string>{"a.md"}) << c.name;
    // The flag goes first, "+i" becoming "-i", because an immutable or append-only file accepts
    // neither a mode change nor removal, and the next case starts from a new file.
    if (!c.flag.empty()) TestFolder::chattr(t.at("a.md"), "-" + c.flag.substr(1));
    fs::permissions(t.at("a.md"), fs::perms(0644));
    fs::remove(t.at("a.md"));
  }
}

TEST(WriteAtomicTest, LinksAndLinkedFilesAreNotReplaced) {
  TestFolder t;
  TestFolder::put(t.outside() / "secret.md", "secret");
  fs::create_symlink(t.outside() / "secret.md", t.at("link.md"));
  fs::create_hard_link(t.outside() / "secret.md", t.at("hard.md"));
  fs::create_directory_symlink(t.outside(), t.at("out"));
  FolderRoot root = t.open();
  // The hash matches the linked content, so the links are the sole reason to refuse. A replacement
  // through hard.md would split it from its other name, and one through out/ would land outside
  // the project folder.
  const std::string hash = sha256_hex("secret");
  for (const WriteRequest& r : {write_of("link.md", "x", hash), write_of("hard.md", "x", hash), write_of("hard.md", {}, hash),
                                write_of("out/secret.md", "x", hash), write_of("out/new.md", "x")}) {
    auto got = write_atomic(root, r);
    ASSERT_FALSE(got) << r.path;
    EXPECT_EQ(got.error().kind, ErrorKind::BadPath) << r.path;
  }
  EXPECT_EQ(TestFolder::get(t.outside() / "secret.md"), "secret");
  // The request for out/new.md names no existing file, so the linked folder on the way must be
  // refused even when there is nothing to replace.
  EXPECT_FALSE(fs::exists(t.outside() / "new.md"));
  EXPECT_TRUE(t.leftovers().empty());
}

TEST(WriteAtomicTest, LongestPathIsWrittenOneNameAtATime) {
  TestFolder t;
  FolderRoot root = t.open();
  std::string path;
  // 63 folders of 63 letters and a slash make 63 * 64 = 4032 characters, and the 61 letters plus
  // ".md" add 64, giving 4096. Linux limits a path in one system call to 4096 bytes with its
  // closing zero, so this path can be reached only by opening it in steps.
  for (int i = 0; i < 63; ++i) path += std::string(63, 'd') + "/";
  path += std::string(61, 'f') + ".md";
  ASSERT_EQ(path.size(), 4096u);
  auto written = write_atomic(root, write_of(path, "deep"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_ok(root, path).text, "deep");
  // Cutting ".md" leaves 4093 characters and "x.md" brings it to 4097, one over the limit, which
  // is refused as a path and not reported as missing.
  auto longer = read_text(root, path.substr(0, path.size() - 3) + "x.md");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().kind, ErrorKind::BadPath);
}

TEST(WriteAtomicTest, MarkerCheckGuardsBothEnds) {
  TestFolder t;
  t.write("a.md", "disk");
  FolderRoot root = t.open();
  FileRead disk = read_ok(root, "a.md");
  // The first call comes before anything is touched, the second just before the swap. Failing the
  // second is the harder case, since the new content already exists under a temporary name that
  // has to be removed.
  for (int failing_call : {1, 2}) {
    int calls = 0;
    MarkerCheck marker = [&]() -> Status {
      if (++calls == failing_call) return std::unexpected(FolderError::folder_replaced());
      return {};
    };
    for (const WriteRequest& r : {write_of("a.md", "new", disk.hash), write_of("b/new.md", "new")}) {
      // Both requests share the one marker, so the count restarts for each; otherwise the second
      // request would never meet the failing call.
      calls = 0;
      auto got = write_atomic(root, r, marker);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, ErrorKind::FolderReplaced);
    }
  }
  EXPECT_EQ(t.read("a.md"), "disk");
  EXPECT_FALSE(t.exists("b/new.md"));
  EXPECT_TRUE(t.leftovers().empty());
}

// Another program changes the file after the checks and before the swap.
TEST(WriteAtomicTest, RaceBetweenCheckAndSwap) {
  struct Case {
    std::string name;
    std::string path;
    std::optional<std::string> content;  // nullopt: a deletion
    bool in_place;                       // the other program rewrites the same inode
    bool kept;                           // its content ends in a recovery file
  };
  // A rewrite in place keeps the inode and a rename brings a new one, so a check by identity alone
  // would miss the first and a check limited to the opened inode would miss the second.
  const Case cases[] = {
      {"page rewritten in place", "n/a.md", "mine", true, false},
      {"page replaced by rename", "n/a.md", "mine", false, false},
      {"deletion of a rewritten page", "n/a.md", std::nullopt, true, false},
      {"side file rewritten", kSide, "{\"mine\":1}", true, true},
  };
  for (const Case& c : cases) {
    TestFolder t;
    t.write(c.path, "original");
    FolderRoot root = t.open();
    FileRead disk = read_ok(root, c.path);
    const std::string theirs = "theirs";
    // Runs when the hash has already been found right, so the change can be noticed only from the
    // file that the swap displaced.
    fault::arm("storage.write_atomic.before_swap", [&] {
      if (c.in_place) {
        t.write(c.path, theirs);
      } else {
        TestFolder::put(t.at(c.path + ".new"), theirs);
        fs::rename(t.at(c.path + ".new"), t.at(c.path));
      }
    });
    auto got = write_atomic(root, write_of(c.path, c.content, disk.hash));
    fault::disarm_all();
    ASSERT_FALSE(got) << c.name;
    ASSERT_EQ(got.error().kind, ErrorKind::Conflict) << c.name << ": " << got.error();
    if (!c.kept) {
      // A bare path in the conflict means the swap was undone and the other program's text is back
      // under its name. A recovery name in brackets means that a second file exists.
      EXPECT_EQ(got.error().detail, c.path) << c.name;
      EXPECT_EQ(t.read(c.path), theirs) << c.name;
      EXPECT_TRUE(t.leftovers().empty()) << c.name;
      continue;
    }
    // Nothing records which file of a side folder is ours: the displaced one is kept.
    auto leftovers = t.leftovers();
    ASSERT_EQ(leftovers.size(), 1u) << c.name;
    std::string kept = fs::path(leftovers[0]).filename();
    EXPECT_TRUE(kept.starts_with(".quillfen-recovered-") && kept.ends_with(".bak")) << kept;
    EXPECT_EQ(got.error().detail, c.path + " (" + kept + ")");
    EXPECT_EQ(t.read(fs::path(c.path).parent_path() / kept), theirs);
    // Here a Conflict does not mean that nothing was written: our content stays at the path, and
    // the other program's content is in the recovery file. Callers must not take every conflict as
    // an untouched file.
    EXPECT_EQ(t.read(c.path), *c.content);
  }
}

// Another program deletes the file between the checks and the swap (a delete and re-create in
// two steps): a conflict like any other outside change, nothing of ours left in the folder.
TEST(WriteAtomicTest, TargetRemovedBetweenCheckAndSwap) {
  for (const bool deletion : {false, true}) {
    TestFolder t;
    t.write("n/a.md", "original");
    FolderRoot root = t.open();
    FileRead disk = read_ok(root, "n/a.md");
    fault::arm("storage.write_atomic.before_swap", [&] { fs::remove(t.at("n/a.md")); });
    auto got = write_atomic(root, write_of("n/a.md", deletion ? std::nullopt : std::optional<std::string>("mine"), disk.hash));
    fault::disarm_all();
    ASSERT_FALSE(got) << deletion;
    EXPECT_EQ(folder_error_text(got.error()), "conflict:n/a.md") << deletion;
    // Neither variant may bring the file back. A deletion also reports a conflict, although the
    // file is gone as asked, because it was not this call that removed the content it had checked.
    EXPECT_FALSE(fs::exists(t.at("n/a.md"))) << deletion;
    EXPECT_TRUE(t.leftovers().empty()) << deletion;
  }
}

// Another program removes or replaces the file right after the swap, before the write looks
// at what it wrote: the write landed and is answered as written, with its own file's identity;
// what follows is that program's change, nothing of ours is left over.
TEST(WriteAtomicTest, TargetChangedRightAfterTheSwap) {
  for (const bool removed : {true, false}) {
    TestFolder t;
    t.write("n/a.md", "original");
    FolderRoot root = t.open();
    FileRead disk = read_ok(root, "n/a.md");
    std::string ours;
    fault::arm("storage.write_atomic.after_swap", [&] {
      // The identity has to be taken inside the hook, as this is the last moment when our file
      // stands at the name.
      ours = read_ok(root, "n/a.md").file_id;
      fs::remove(t.at("n/a.md"));
      if (!removed) t.write("n/a.md", "theirs");
    });
    auto got = write_atomic(root, write_of("n/a.md", "mine", disk.hash));
    fault::disarm_all();
    ASSERT_TRUE(got) << removed << ": " << got.error();
    ASSERT_TRUE(*got) << removed;
    // This holds only if the answer describes the file that was written. Looking up the path after
    // the swap would find nothing, or the other program's file.
    EXPECT_EQ((*got)->file_id, ours) << removed;
    if (removed) {
      EXPECT_FALSE(fs::exists(t.at("n/a.md")));
    } else {
      EXPECT_EQ(t.read("n/a.md"), "theirs");
      EXPECT_NE(read_ok(root, "n/a.md").file_id, ours);
    }
    EXPECT_TRUE(t.leftovers().empty()) << removed;
  }
}

// With a new name there is no old file to swap with or put back, so placing the file must itself
// fail when the name is taken. A plain rename would silently overwrite the other program's page.
TEST(WriteAtomicTest, NewNameTakenBetweenCheckAndLink) {
  TestFolder t;
  FolderRoot root = t.open();
  fault::arm("storage.write_atomic.before_swap", [&] { t.write("n/new.md", "theirs"); });
  auto got = write_atomic(root, write_of("n/new.md", "mine"));
  ASSERT_FALSE(got);
  EXPECT_EQ(folder_error_text(got.error()), "conflict:n/new.md");
  EXPECT_EQ(t.read("n/new.md"), "theirs");
  EXPECT_TRUE(t.leftovers().empty());
}

// The other program writes again while the swap is being undone: its latest content is at
// the name and ours is kept aside, named in the conflict.
TEST(WriteAtomicTest, RaceDuringTheUndoKeepsBothContents) {
  TestFolder t;
  t.write("a.md", "original");
  FolderRoot root = t.open();
  FileRead disk = read_ok(root, "a.md");
  // The first hook makes the displaced file differ from the expected hash, which starts the undo.
  // The second then writes into the file we had just put in place, so the undo displaces content
  // that is no longer what we wrote and must not be deleted.
  fault::arm("storage.write_atomic.before_swap", [&] { t.write("a.md", "theirs"); });
  fault::arm("storage.write_atomic.after_swap", [&] { t.write("a.md", "mine, changed again"); });
  auto got = write_atomic(root, write_of("a.md", "mine", disk.hash));
  ASSERT_FALSE(got);
  ASSERT_EQ(got.error().kind, ErrorKind::Conflict);
  auto leftovers = t.leftovers();
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(got.error().detail, "a.md (" + leftovers[0] + ")");
  // The undo puts "theirs" back at the name, and the later text, written over our file, survives
  // under the recovery name. Both outside writes can still be found.
  EXPECT_EQ(t.read("a.md"), "theirs");
  EXPECT_EQ(t.read(leftovers[0]), "mine, changed again");
}

TEST(CreateMediaTest, CreateOnly) {
  TestFolder t;
  t.write("img/old.png", "old");
  FolderRoot root = t.open();
  struct Case {
    std::string path;
    std::size_t size;
    std::optional<ErrorKind> error;
  };
  // The limit is inclusive: exactly kMediaLimit bytes pass and one more is TooLarge. A hidden name
  // and a path that climbs out of the folder are refused as paths even though their endings are
  // those of media files.
  const Case cases[] = {
      {"img/new.png", 100, std::nullopt},
      {"fresh/dir/clip.mp4", kMediaLimit, std::nullopt},
      {"img/old.png", 10, ErrorKind::Conflict},
      {"img/page.md", 10, ErrorKind::Unsupported},
      {"img/over.png", kMediaLimit + 1, ErrorKind::TooLarge},
      {"img/.hidden.png", 10, ErrorKind::BadPath},
      {"../escape.png", 10, ErrorKind::BadPath},
  };
  for (const Case& c : cases) {
    auto got = create_media_file(root, c.path, std::string(c.size, 'm'));
    if (!c.error) {
      EXPECT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(fs::file_size(t.at(c.path)), c.size);
      continue;
    }
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, *c.error) << c.path;
  }
  EXPECT_EQ(t.read("img/old.png"), "old");
  EXPECT_TRUE(t.leftovers().empty());
}

// Writes crossing write_files' groups of 128: new pages in nested folders, new side files and
// media, and every seventh a replacement or deletion of a page that `existing_pages` wrote.
std::vector<WriteRequest> mixed_writes(const TestFolder& t, std::size_t n) {
  std::vector<WriteRequest> writes;
  for (std::size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    WriteRequest w;
    w.flush = FolderFlush::ByCaller;
    // Indexes 6, 13, 20, 27 and so on work on files that are put on disk here, so calling this
    // function also prepares the folder. Of these, 6, 20 and 34 are replacements, while 13, 27 and
    // 139 keep an empty content and are deletions.
    if (i % 7 == 6) {
      w.path = "old/o" + k + ".md";
      std::string before = "before " + k;
      t.write(w.path, before);
      w.expected = sha256_hex(before);
      if (i % 14 == 6) w.content = "after " + k;
    } else if (i % 3 == 0) {
      w.path = "pages/" + std::to_string(i % 5) + "/deep/p" + k + ".md";
      w.content = "# Page " + k + "\n";
    } else if (i % 3 == 1) {
      // Zeros pad the number to the twelve digits of a UUID's last group, so 7 becomes
      // 000000000007 and each name keeps a valid form.
      w.path = ".quillfen/pages/00000000-0000-4000-8000-" + std::string(12 - k.size(), '0') + k + ".json";
      w.content = "{\"n\":" + k + "}";
    } else {
      w.path = "media/" + std::to_string(i % 4) + "/m" + k + ".png";
      // The length equals the index, so media files differ from one another and a mix-up between
      // writes would show.
      w.content = std::string(i, '\x89');
      w.create_only = true;
    }
    writes.push_back(std::move(w));
  }
  return writes;
}

// What stands at a write's path: its new content once done, else what was there before.
std::optional<std::string> expected_at(const WriteRequest& w, bool done) {
  if (done) return w.content;
  // No expected hash means a new page, side file or media file, with nothing there before. For the
  // others the text is rebuilt from the path: "old/o13.md" has 10 characters, so substr(5, 2)
  // gives "13" and the old text is "before 13".
  if (!w.expected) return std::nullopt;
  // "old/o" + k + ".md" held "before " + k.
  return "before " + w.path.substr(5, w.path.size() - 8);
}

std::optional<std::string> on_disk(const TestFolder& t, const std::string& path) {
  // Keeps a missing file apart from an empty one, and matches the empty content of a finished
  // deletion.
  if (!t.exists(path)) return std::nullopt;
  return t.read(path);
}

TEST(WriteFilesTest, DoesEveryWriteAsOneCallAfterAnotherWould) {
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    TestFolder t;
    // 300 writes fill two groups of 128 and leave 44 for a third, so full and partial groups are
    // both covered, with one flushing thread and with four.
    auto writes = mixed_writes(t, 300);
    FolderRoot root = t.open();
    int after = 0;
    auto done = write_files(root, writes, {}, workers, [&] { ++after; });
    ASSERT_TRUE(done.status) << done.status.error();
    ASSERT_EQ(done.written.size(), writes.size());
    EXPECT_EQ(after, 300);
    for (std::size_t i = 0; i < writes.size(); ++i) {
      SCOPED_TRACE(writes[i].path);
      EXPECT_EQ(on_disk(t, writes[i].path), writes[i].content);
      // Written text paths answer with the placed file's identity, the others with nothing.
      ASSERT_EQ(done.written[i].has_value(), writes[i].content && is_text_path(writes[i].path));
      if (!done.written[i]) continue;
      FileRead now = read_ok(root, writes[i].path);
      EXPECT_EQ(done.written[i]->file_id, now.file_id);
      EXPECT_EQ(done.written[i]->modified, now.modified);
    }
    EXPECT_EQ(t.leftovers(), std::vector<std::string>());
  }
}

// Each failure stops at its write with the error write_atomic gives that write alone: every
// write before it is done, none after it, and no temporary file stays.
TEST(WriteFilesTest, AFailureStopsAtItsWrite) {
  struct Case {
    const char* name;
    // The index also picks the kind of write: 3 is a new page, 7 a side file, 200 media, 20 and 34
    // replacements, and 13, 27 and 139 deletions. Indexes from 128 on fail in the second group,
    // after the first has been swapped in. Changing the branches of mixed_writes changes what
    // these cases test.
    std::size_t at;                                         // the failing write
    std::function<void(TestFolder&, WriteRequest&)> setup;  // makes it fail
    std::string error;                                      // empty: write_atomic's for it alone
  } cases[] = {
      {"a new page that exists", 3, [](TestFolder& t, WriteRequest& w) { t.write(w.path, "theirs"); }, "conflict"},
      {"media that exists, second group", 200, [](TestFolder& t, WriteRequest& w) { t.write(w.path, "theirs"); },
       "conflict"},
      {"a replaced page changed", 20, [](TestFolder& t, WriteRequest& w) { t.write(w.path, "theirs"); }, "conflict"},
      {"a page to delete changed", 13, [](TestFolder& t, WriteRequest& w) { t.write(w.path, "theirs"); }, "conflict"},
      {"a deleted page gone", 139, [](TestFolder& t, WriteRequest& w) { fs::remove(t.at(w.path)); }, "conflict"},
      {"a folder that is a file", 130,
       [](TestFolder& t, WriteRequest& w) {
         w.path = "blocked/p.md";
         t.write("blocked", "a file");
       },
       ""},
      {"a name too long", 5, [](TestFolder&, WriteRequest& w) { w.path = "pages/" + std::string(300, 'n') + ".md"; }, ""},
      {"taken just before its rename", 7,
       [](TestFolder& t, WriteRequest& w) {
         // The setup returns long before the hook runs, so the counter is shared and the path
         // copied. Writes 0 to 6 each pass the point once, which makes the eighth hit the one for
         // write 7.
         auto hits = std::make_shared<int>(0);
         fault::arm("storage.write_atomic.before_swap", [&t, path = w.path, hits] {
           if (++*hits == 8) t.write(path, "theirs");
         });
       },
       "conflict"},
      // Another program writes the page after the checks: its text is put back.
      {"a replaced page changed after its flush", 34,
       [](TestFolder& t, WriteRequest& w) {
         fault::arm("storage.write_files.flushed", [&t, path = w.path] { t.write(path, "theirs"); });
       },
       "conflict"},
      {"a page to delete changed after the flushes", 27,
       [](TestFolder& t, WriteRequest& w) {
         fault::arm("storage.write_files.flushed", [&t, path = w.path] { t.write(path, "theirs"); });
       },
       "conflict"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder t;
    auto writes = mixed_writes(t, 300);
    // Runs after mixed_writes has put the old pages on disk and before the call, so it can
    // overwrite a page, remove it, or point the request at another path.
    c.setup(t, writes[c.at]);
    FolderRoot root = t.open();
    auto done = write_files(root, writes, {}, 4);
    fault::disarm_all();
    ASSERT_FALSE(done.status);
    EXPECT_EQ(done.written.size(), c.at);
    for (std::size_t i = 0; i < writes.size(); ++i) {
      // The failing write's own path was altered by the setup, so the general rule does not apply
      // to it; its content is checked further down.
      if (i == c.at) continue;
      EXPECT_EQ(on_disk(t, writes[i].path), expected_at(writes[i], i < c.at)) << writes[i].path;
    }
    EXPECT_EQ(t.leftovers(), std::vector<std::string>());
    std::string error = folder_error_text(done.status.error());
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error + ":" + writes[c.at].path);
      // For a replacement or deletion the other program's text must still stand at the name. The
      // existence test leaves out case 139, where the page was removed and there is nothing to
      // read.
      if (c.at % 7 == 6 && t.exists(writes[c.at].path)) {
        EXPECT_EQ(t.read(writes[c.at].path), "theirs");
      }
    } else {
      // The obstacle, a file in place of a folder or a name that is too long, is still there after
      // the batch, so the single call meets the same one and the two errors can be compared.
      auto alone = write_atomic(root, writes[c.at]);
      ASSERT_FALSE(alone);
      EXPECT_EQ(error, folder_error_text(alone.error()));
    }
  }
}

// The project check runs before each write is staged and again before its swap; once it
// fails, the call stops there and what it staged goes.
TEST(WriteFilesTest, MarkerCheckStopsTheCall) {
  // With two checks for each of 150 writes there are 300 calls. The first group takes 1 to 128 for
  // staging and 129 to 256 for swaps, so 129 fails at the first swap with nothing written, and 300
  // fails at the very last swap with 149 written.
  for (int failing_from : {1, 2, 50, 129, 300}) {
    SCOPED_TRACE(failing_from);
    TestFolder t;
    auto writes = mixed_writes(t, 150);
    FolderRoot root = t.open();
    int calls = 0;
    MarkerCheck marker = [&]() -> Status {
      // Once it fails it goes on failing, as a replaced folder would. Writes staged before the
      // failure therefore cannot be swapped in either, and the number done is read from the answer
      // and not worked out from failing_from.
      if (++calls >= failing_from) return std::unexpected(FolderError::folder_replaced());
      return {};
    };
    auto done = write_files(root, writes, marker, 4);
    ASSERT_FALSE(done.status);
    EXPECT_EQ(folder_error_text(done.status.error()), "folder_replaced");
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(on_disk(t, writes[i].path), expected_at(writes[i], i < done.written.size())) << writes[i].path;
    }
    EXPECT_EQ(t.leftovers(), std::vector<std::string>());
  }
}

// A fault that throws between the phases leaves no temporary file behind.
TEST(WriteFilesTest, AThrowBetweenThePhasesLeavesNoTemporaryFile) {
  for (const char* point : {"storage.write_files.staged", "storage.write_files.flushed"}) {
    SCOPED_TRACE(point);
    TestFolder t;
    auto writes = mixed_writes(t, 200);
    FolderRoot root = t.open();
    auto hits = std::make_shared<int>(0);
    fault::arm(point, [hits] {
      // The point is passed once in each group, and 200 writes make groups of 128 and 72. The
      // second hit thus throws while the second group has temporary files on disk and the first is
      // finished.
      if (++*hits == 2) throw std::runtime_error("stop");
    });
    EXPECT_THROW(write_files(root, writes, {}, 4), std::runtime_error);
    fault::disarm_all();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      // The first group stays done, since its swaps came before the throw, and the second group's
      // paths still hold what they held before.
      EXPECT_EQ(on_disk(t, writes[i].path), expected_at(writes[i], i < 128)) << writes[i].path;
    }
    EXPECT_EQ(t.leftovers(), std::vector<std::string>());
  }
}

TEST(RemoveLeftoversTest, TakesOnlyOurTemporaryFilesAndKnownBackups) {
  TestFolder t;
  const std::string uuid = "0b5c3a3e-7d1f-4c55-9a0e-2f4f1c9d8e7a";
  const std::string other = "5d2f1e8c-3a4b-4c6d-8e9f-0a1b2c3d4e5f";
  const std::pair<std::string, bool> files[] = {
      {"notes/.quillfen-" + uuid + ".tmp", false},            // new text never swapped in
      {"notes/.quillfen-" + uuid + ".bak", false},            // a text the caller replaced
      {"notes/.quillfen-" + other + ".bak", true},            // a text it does not know
      {"notes/.quillfen-recovered-" + uuid + ".bak", true},   // kept for the user
      {"notes/.quillfen-" + std::string(36, 'x') + ".tmp", true},
      {"notes/.quillfen-" + uuid + ".tmp.md", true},
      {"notes/page.md", true},
      {".quillfen-" + uuid + ".tmp", true},                   // another folder
  };
  // The recovery file also ends in uuid + ".bak", so it gets the text whose hash is passed in. It
  // must stay because of its name, even though its content is known.
  for (const auto& [path, kept] : files) t.write(path, path.ends_with(uuid + ".bak") ? "replaced" : "other");
  FolderRoot root = t.open();
  // Two files go: the temporary file, whatever it holds, and the backup whose hash is in the set.
  // The name with 36 letters x has the length of a UUID but not its form, so it stays.
  auto removed = remove_leftovers(root, "notes", {sha256_hex(std::string_view("replaced"))});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, 2u);
  for (const auto& [path, kept] : files) EXPECT_EQ(fs::exists(t.at(path)), kept) << path;
  // A missing folder counts as already clean and gives 0, not an error.
  EXPECT_EQ(remove_leftovers(root, "gone", {}), Result<std::size_t>(0));
}

TEST(SameContentTest, ComparesTheBytesOnDisk) {
  TestFolder t;
  t.write("img/a.png", "abcdef");
  t.sized("img/big.png", 40000, 'b');
  FolderRoot root = t.open();
  struct Case {
    std::string path;
    std::string bytes;
    std::optional<bool> same;  // nullopt: Conflict
  };
  // The 40000-byte file that differs in its last byte catches a comparison that stops after a
  // first block. "abcdefg" begins with the whole file, so the lengths must be compared too. A
  // missing file and a missing parent folder both answer false.
  const Case cases[] = {
      {"img/a.png", "abcdef", true},
      {"img/big.png", std::string(40000, 'b'), true},
      {"img/big.png", std::string(39999, 'b') + "c", std::nullopt},  // differs in the last byte
      {"img/a.png", "abcdeg", std::nullopt},
      {"img/a.png", "abcdefg", std::nullopt},  // one byte more
      {"img/missing.png", "x", false},
      {"gone/a.png", "x", false},
  };
  for (const Case& c : cases) {
    auto got = same_content(root, c.path, c.bytes);
    if (c.same) {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(*got, *c.same) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(folder_error_text(got.error()), "conflict:" + c.path);
    }
  }
  // A path that is refused must not pass for a missing file, since false would tell the caller
  // that the name is free.
  auto bad = same_content(root, "../a.png", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::BadPath);
}

}  // namespace
}  // namespace storage
