/*
 * Runs the listing and path functions on real folders built by TestFolder, so links, pipes, hard
 * links and mounts come from the file system itself. A test lays out its entries, opens the root
 * and compares what comes back; folder_name alone needs just a path string. walk and paths_of
 * reduce a listing to its paths. Tables pair an input with the expected answer or the expected
 * error kind.
 */
#include "folder/storage/list.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "folder/storage/read.h"
#include "folder/storage/test_folder.h"

namespace storage {
namespace {

using testing::TestFolder;
namespace fs = std::filesystem;

// Sorted by default because walk_tree keeps the system's order, which a test cannot predict. Pass
// false where the order itself is under test.
std::vector<std::string> paths_of(const std::vector<TreeEntry>& entries, bool sorted = true) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  if (sorted) std::sort(out.begin(), out.end());
  return out;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller gets an empty list and goes on. The streamed got.error() is evaluated only when the check
// fails, so a successful result is never asked for its error.
std::vector<std::string> walk(const FolderRoot& root, std::string_view folder, ScanMode mode,
                              std::vector<std::string> ignore = {}) {
  auto got = walk_tree(root, folder, WalkOptions{std::move(ignore), mode});
  EXPECT_TRUE(got) << folder << ": " << got.error();
  return got ? paths_of(got->entries) : std::vector<std::string>{};
}

TEST(WalkTreeTest, ModesFilterByType) {
  TestFolder t;
  // These three folders are missing from all the expected lists, even in List mode with nothing to
  // ignore, so it is valid_name that must refuse them.
  t.mkdir(".git");
  t.mkdir("node_modules");
  t.mkdir("Build");
  t.write("notes.md", "n");
  t.write("a.canvas", "{}");
  t.write("b.png", "png");
  t.write("c.docx", "doc");
  // The target exists and is a listed page, so d.md is left out for being a link and not for being
  // broken.
  fs::create_symlink(t.at("notes.md"), t.at("d.md"));
  t.mkdir("sub");
  t.write("back\\slash.md", "never a valid name here");
  t.write("bad\xFF.md", "not UTF-8");
  // The .md name carries the pipe past the filter on file types; only the check for a folder or a
  // regular file drops it.
  ASSERT_EQ(::mkfifo(t.at("pipe.md").c_str(), 0644), 0);
  FolderRoot root = t.open();
  using V = std::vector<std::string>;
  EXPECT_EQ(walk(root, "", ScanMode::Tree), (V{"a.canvas", "b.png", "notes.md", "sub"}));
  EXPECT_EQ(walk(root, "", ScanMode::Open), (V{"a.canvas", "notes.md", "sub"}));
  EXPECT_EQ(walk(root, "", ScanMode::List), (V{"a.canvas", "b.png", "c.docx", "notes.md", "sub"}));
}

TEST(WalkTreeTest, EntriesDescribeTheirFiles) {
  TestFolder t;
  t.write("dir/a.md", "12345");
  t.write("dir/pic.png", "png");
  t.write("dir/shared.md", "two links");
  // The second name lies outside the root, yet it raises the link count to 2, and that count is
  // what denies shared.md a file_id.
  fs::create_hard_link(t.at("dir/shared.md"), t.outside() / "shared.md");
  // A folder with a page's extension: the name passes as text, so the type must be what keeps it
  // from getting a file_id.
  t.mkdir("dir/folder.md");
  FolderRoot root = t.open();
  auto got = walk_tree(root, "dir", WalkOptions{{}, ScanMode::Tree});
  ASSERT_TRUE(got);
  std::map<std::string, TreeEntry> by_path;
  for (auto& e : got->entries) by_path[e.path] = e;
  // Must come before the lookups, since operator[] on a map would add a missing path as a default
  // entry.
  ASSERT_EQ(by_path.size(), 4u);
  const TreeEntry& a = by_path["dir/a.md"];
  EXPECT_FALSE(a.dir);
  EXPECT_EQ(a.size, 5u);
  ASSERT_TRUE(a.file_id);
  // A listing and a read must agree on id and time, or a caller could not match one to the other.
  auto read = read_text(root, "dir/a.md");
  EXPECT_EQ(*a.file_id, (*read)->file_id);
  EXPECT_EQ(a.modified, (*read)->modified);
  EXPECT_FALSE(by_path["dir/pic.png"].file_id);    // not a text file
  EXPECT_FALSE(by_path["dir/shared.md"].file_id);  // a second hard link
  EXPECT_TRUE(by_path["dir/folder.md"].dir);
  EXPECT_FALSE(by_path["dir/folder.md"].file_id);
  EXPECT_FALSE(got->empty);
}

TEST(WalkTreeTest, EmptyFlagCountsHiddenEntries) {
  TestFolder t;
  t.mkdir("empty");
  t.write("hidden/.secret.md", "x");
  FolderRoot root = t.open();
  // Empty braces mean Tree mode with no ignored names.
  auto empty = walk_tree(root, "empty", {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty);
  auto hidden = walk_tree(root, "hidden", {});
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->empty);
  EXPECT_TRUE(hidden->entries.empty());
}

TEST(WalkTreeTest, FolderPathsAccepted) {
  TestFolder t;
  t.mkdir(".quillfen/pages");
  t.mkdir(".quillfen/other");
  t.mkdir("a");
  fs::create_directory_symlink(t.outside(), t.at("out"));
  FolderRoot root = t.open();
  struct Case {
    std::string folder;
    std::optional<ErrorKind> error;
  };
  // A malformed path and a link to a folder both give BadPath. "missing" is well formed and fails
  // only on opening, hence Io.
  const Case cases[] = {
      {"", std::nullopt},       {".quillfen", std::nullopt},          {".quillfen/pages", std::nullopt},
      {"a", std::nullopt},      {".quillfen/other", ErrorKind::BadPath}, {".git", ErrorKind::BadPath},
      {"a/", ErrorKind::BadPath}, {"../outside", ErrorKind::BadPath},  {"out", ErrorKind::BadPath},
      {"missing", ErrorKind::Io},
  };
  for (const Case& c : cases) {
    auto got = walk_tree(root, c.folder, {});
    if (!c.error) {
      EXPECT_TRUE(got) << c.folder << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.folder;
      EXPECT_EQ(got.error().kind, *c.error) << c.folder;
    }
  }
}

TEST(WalkTreeTest, MetadataFolders) {
  TestFolder t;
  const std::string id = "0b5c3a3e-7d1f-4c55-9a0e-2f4f1c9d8e7a";
  t.write(".quillfen/project.json", "{}");
  t.write(".quillfen/notes.json", "{}");
  t.write(".quillfen/readme.md", "x");
  t.mkdir(".quillfen/boards");
  t.mkdir(".quillfen/tasks");
  t.mkdir(".quillfen/cache");
  t.write(".quillfen/pages/" + id + ".json", "{}");
  // The same id in capitals; the listing below keeps only the lower-case file.
  t.write(".quillfen/pages/" + std::string("0B5C3A3E-7D1F-4C55-9A0E-2F4F1C9D8E7A") + ".json", "{}");
  t.write(".quillfen/pages/x.md", "x");
  FolderRoot root = t.open();
  using V = std::vector<std::string>;
  EXPECT_EQ(walk(root, ".quillfen", ScanMode::List),
            (V{".quillfen/boards", ".quillfen/pages", ".quillfen/project.json", ".quillfen/tasks"}));
  // project.json is gone here because .json is neither text, canvas nor media, so the type filter
  // drops it before the metadata rules are reached. readme.md passes that filter and then fails
  // for want of a metadata kind.
  EXPECT_EQ(walk(root, ".quillfen", ScanMode::Tree), (V{".quillfen/boards", ".quillfen/pages", ".quillfen/tasks"}));
  EXPECT_EQ(walk(root, ".quillfen/pages", ScanMode::List), (V{".quillfen/pages/" + id + ".json"}));
  // Both filters are needed for an empty result: the type filter takes the .json files and the
  // metadata rule takes x.md.
  EXPECT_TRUE(walk(root, ".quillfen/pages", ScanMode::Open).empty());
  EXPECT_TRUE(walk(root, "", ScanMode::List).empty());  // .quillfen itself is hidden
}

TEST(WalkTreeTest, MountPointsAreNotListed) {
  TestFolder t;
  t.mkdir("mnt");
  t.mkdir("bound");
  t.write("file.md", "x");
  t.write("plain.md", "x");
  TestFolder::put(t.outside() / "secret.md", "secret");
  // The second and third mounts bring in existing entries from outside, which may share the root's
  // device number; then the device comparison cannot tell them apart and mount_root has to.
  if (!t.mount(t.at("mnt")) || !t.mount(t.at("bound"), t.outside()) ||
      !t.mount(t.at("file.md"), t.outside() / "secret.md")) {
    // Mounting usually needs privileges, so a refusal skips the test instead of failing it.
    GTEST_SKIP() << "mounting is not possible here";
  }
  FolderRoot root = t.open();
  for (ScanMode mode : {ScanMode::Open, ScanMode::Tree, ScanMode::List}) {
    EXPECT_EQ(walk(root, "", mode), std::vector<std::string>{"plain.md"});
  }
}

TEST(EngineTest, IgnoreListsApplyAtTheRootOnly) {
  TestFolder unity;
  unity.write("ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022");
  unity.mkdir("Library");
  unity.mkdir("temp");
  unity.mkdir("Assets/Library");
  unity.write("Assets/readme.md", "x");
  FolderRoot root = unity.open();
  auto list = engine_ignore_list(root);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"Library", "Temp", "Obj", "Logs", "ProjectSettings", "UserSettings"}));
  // "temp" falls to "Temp" through ASCII folding, and ProjectSettings is dropped because the list
  // names it too.
  EXPECT_EQ(walk(root, "", ScanMode::Tree, *list), std::vector<std::string>{"Assets"});
  // The same list has no effect below the root, so Assets/Library stays.
  EXPECT_EQ(walk(root, "Assets", ScanMode::Tree, *list), (std::vector<std::string>{"Assets/Library", "Assets/readme.md"}));

  TestFolder unreal;
  unreal.write("Game.UProject", "{}");
  FolderRoot unreal_root = unreal.open();
  EXPECT_EQ(*engine_ignore_list(unreal_root), (std::vector<std::string>{"Binaries", "DerivedDataCache", "Intermediate", "Saved"}));

  TestFolder neither;
  // Near misses for both engines: a version file and a project file that are only links, and a
  // folder with the project extension. The link targets are never created, so following them would
  // find nothing.
  neither.mkdir("ProjectSettings");
  neither.mkdir("Game.uproject");  // a folder does not count
  fs::create_symlink(neither.outside() / "x", neither.at("Link.uproject"));
  fs::create_symlink(neither.outside() / "v", neither.at("ProjectSettings/ProjectVersion.txt"));
  FolderRoot neither_root = neither.open();
  EXPECT_TRUE(engine_ignore_list(neither_root)->empty());
}

TEST(ListDirectoryTest, FoldersFirstThenNfcOrder) {
  TestFolder t;
  const std::string nfc = "caf\xC3\xA9.md";
  // An "e" followed by the combining accent U+0301, which NFC joins into the single letter of the
  // name above.
  const std::string nfd = "cafe\xCC\x81.md";
  t.mkdir("Z");
  t.mkdir("A");
  t.write("b.md", "b");
  t.write("a.md", "a");
  t.write("c.docx", "c");
  t.write(nfd, "nfd");
  t.write("cafe.md", "plain");
  FolderRoot root = t.open();
  auto got = list_directory(root, "");
  ASSERT_TRUE(got);
  // Read unsorted, as the order is the point. Between the two café names byte 3 decides: "e" is
  // 0x65, while the NFC letter starts with 0xC3.
  std::vector<std::string> paths = paths_of(*got, false);
  // The NFD name sorts by its NFC form, after cafe.md ("é" > "."), and keeps its own bytes.
  EXPECT_EQ(paths, (std::vector<std::string>{"A", "Z", "a.md", "b.md", "c.docx", "cafe.md", nfd}));
  // Guards the two literals: if they held the same bytes, the NFC step would go untested.
  EXPECT_NE(nfc, nfd);
}

TEST(PathQuestionsTest, CanCreate) {
  TestFolder t;
  t.write("notes/old.md", "x");
  fs::create_directory_symlink(t.outside(), t.at("out"));
  FolderRoot root = t.open();
  struct Case {
    std::string path;
    std::optional<bool> answer;
    std::optional<ErrorKind> error;
  };
  // Each row sets either an answer or an error. "new/page.md" is allowed although its folder does
  // not exist yet.
  const Case cases[] = {
      {"new/page.md", true, {}},
      {"notes/page.markdown", true, {}},
      {"notes/old.md", false, {}},
      {"Notes/page.md", {}, ErrorKind::BadPath},  // the folder is called notes
      {"out/page.md", {}, ErrorKind::BadPath},
      {"page.txt", {}, ErrorKind::Unsupported},
      {"a/../page.md", {}, ErrorKind::BadPath},
  };
  for (const Case& c : cases) {
    auto got = can_create(root, c.path);
    if (c.answer) {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(*got, *c.answer) << c.path;
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().kind, *c.error) << c.path;
    }
  }
  // Asking must leave the disk as it was, so the missing parent is still missing.
  EXPECT_FALSE(t.exists("new"));
  // The core function takes a .txt name that can_create would refuse as Unsupported.
  EXPECT_EQ(*can_create_at(root, "notes/free.txt"), true);
}

TEST(PathQuestionsTest, MakeDirectory) {
  TestFolder t;
  t.mkdir("exists");
  FolderRoot root = t.open();
  EXPECT_TRUE(make_directory(root, "exists/new"));
  EXPECT_TRUE(fs::is_directory(t.at("exists/new")));
  // Only the last component is ever created, so a missing parent is an error and "a" must not
  // appear as a side effect.
  auto missing = make_directory(root, "a/b");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_FALSE(t.exists("a"));
  auto again = make_directory(root, "exists");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().io_kind(), IoKind::AlreadyExists);
  // The name is refused before anything is created, as "Build" is left out of listings above.
  EXPECT_EQ(make_directory(root, "build").error().kind, ErrorKind::BadPath);
}

TEST(PathQuestionsTest, ResolveForShow) {
  TestFolder t;
  t.write("notes/a.md", "x");
  // Both links point inside the root, so the refusals below are due to the links themselves and
  // not to where they lead.
  fs::create_symlink(t.at("notes/a.md"), t.at("link.md"));
  fs::create_directory_symlink(t.at("notes"), t.at("linked"));
  FolderRoot root = t.open();
  EXPECT_EQ(*resolve_for_show(root, "notes"), root.path + "/notes");
  EXPECT_EQ(*resolve_for_show(root, "notes/a.md"), root.path + "/notes/a.md");
  for (std::string path : {"link.md", "linked", "linked/a.md", "../outside"}) {
    auto got = resolve_for_show(root, path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind, ErrorKind::BadPath) << path;
  }
  // A well-formed path to nothing is an Io error of kind NotFound, distinct from the BadPath cases
  // above.
  EXPECT_TRUE(resolve_for_show(root, "notes/none.md").error().is_not_found());
}

TEST(PathQuestionsTest, FolderName) {
  // Never opened: folder_name reads only the path, so setting that field is enough.
  FolderRoot root;
  struct Case {
    std::string path;
    std::string name;
  };
  // The lone byte 0xFF becomes U+FFFD, written EF BF BD in UTF-8, while the valid Cyrillic name
  // passes unchanged.
  const Case cases[] = {
      {"/home/u/My Notes", "My Notes"},
      {"/home/u/\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8", "\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8"},
      {"/home/u/bad\xFFname", "bad\xEF\xBF\xBDname"},
      {"/", ""},
  };
  for (const Case& c : cases) {
    root.path = c.path;
    EXPECT_EQ(folder_name(root), c.name) << c.path;
  }
}

}  // namespace
}  // namespace storage
