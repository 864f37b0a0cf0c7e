/*
 * Tests how a project folder is opened, identified and confined, using real files instead of
 * mocks. Tests that touch the disk build a TestFolder, whose project directory becomes the
 * FolderRoot, while its sibling directory outside holds what paths must not reach. The root is
 * then passed to verify_root, read_text, open_beneath or open_file, and failures are judged by
 * error kind. Races are staged by arming a named fault point, whose callback changes the disk
 * between a check and the following open; the TestFolder destructor disarms the points, so none
 * outlives its test.
 */
#include "folder/storage/root.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <gtest/gtest.h>

#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/test_folder.h"

namespace storage {
namespace {

using testing::TestFolder;
namespace fs = std::filesystem;

TEST(RootTest, OpenRootRecordsPathIdAndIdentity) {
  TestFolder t;
  FolderRoot root = t.open();
  // The stored path is the resolved one, so the expected value must be canonical too, in case the
  // temporary directory is itself reached through a link.
  EXPECT_EQ(root.path, fs::canonical(t.root()).string());
  // The id depends on the path alone, which is why a moved folder gets a new one.
  EXPECT_EQ(root.id, sha256_hex(root.path));
  struct stat st;
  // The inode is searched for below with a colon on both sides, so 42 cannot match inside 142 or
  // 420.
  ASSERT_EQ(::stat(t.root().c_str(), &st), 0);
  // volume:index:birth-ns
  EXPECT_NE(root.identity.find(":" + std::to_string(st.st_ino) + ":"), std::string::npos) << root.identity;
  EXPECT_TRUE(verify_root(root).has_value());
}

TEST(RootTest, SpellingsOfOneFolderShareTheId) {
  TestFolder t;
  // The link leads to the parent of the project, so up/project passes through a link but ends in a
  // real directory.
  fs::create_directory_symlink(t.root().parent_path(), t.outside() / "up");
  const std::string spellings[] = {
      t.root().string() + "/",
      t.root().parent_path().string() + "//project",
      t.root().parent_path().string() + "/outside/../project",
      (t.outside() / "up" / "project").string(),  // a link before the last component is resolved
  };
  FolderRoot root = t.open();
  for (const std::string& s : spellings) {
    auto other = open_root(s);
    ASSERT_TRUE(other) << s << ": " << other.error();
    EXPECT_EQ(other->id, root.id) << s;
    EXPECT_EQ(other->identity, root.identity) << s;
  }
}

TEST(RootTest, RefusedRoots) {
  TestFolder t;
  fs::create_directory_symlink(t.root(), t.outside() / "link");
  t.write("file.md", "x");
  struct Case {
    std::string path;
    ErrorKind kind;
    int code;
  };
  // A link as the last component is refused even though its target is a usable root, and with the
  // same ENOTDIR as a regular file. The refusal of / is a rule about the path, so it carries code
  // 0 instead of an errno.
  const Case cases[] = {
      {"/", ErrorKind::BadPath, 0},
      {(t.outside() / "link").string(), ErrorKind::Io, ENOTDIR},
      {t.at("file.md").string(), ErrorKind::Io, ENOTDIR},
      {t.at("missing").string(), ErrorKind::Io, ENOENT},
      {"", ErrorKind::Io, ENOENT},
  };
  for (const Case& c : cases) {
    auto got = open_root(c.path);
    // ASSERT ends the test on an unexpected success, since the error() calls below need a failed
    // result.
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, c.kind) << c.path;
    EXPECT_EQ(got.error().code, c.code) << c.path;
  }
}

TEST(RootTest, ReplacedAndMovedRoots) {
  TestFolder t;
  FolderRoot root = t.open();
  t.write("a.md", "x");

  // Deleted and re-created under the same name: another folder.
  fs::remove_all(t.root());
  // The new directory may receive the inode number just freed; the birth time in the identity
  // still tells the two apart.
  fs::create_directory(t.root());
  auto replaced = verify_root(root);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind, ErrorKind::FolderReplaced);

  // Moved: the same folder keeps its identity under a new id; the old path is gone.
  FolderRoot fresh = t.open();
  fs::path moved = t.outside() / "moved";
  // A rename within one file system keeps the inode and birth time, so only the path, and with it
  // the id, changes.
  fs::rename(t.root(), moved);
  auto gone = verify_root(fresh);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is_not_found()) << gone.error();
  auto again = open_root(moved.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->identity, fresh.identity);
  EXPECT_NE(again->id, fresh.id);
  EXPECT_NE(fresh.identity, root.identity);
  fs::rename(moved, t.root());
}

TEST(RootTest, Sha256Hex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The array has no terminating NUL, so the span covers exactly three bytes; a string literal
  // here would add a fourth and change the digest.
  const unsigned char bytes[] = {'a', 'b', 'c'};
  EXPECT_EQ(sha256_hex(std::span<const unsigned char>(bytes)), sha256_hex("abc"));
}

TEST(RootTest, FileIdentityText) {
  FileMeta meta;
  meta.volume = 7;
  meta.index = 42;
  meta.created_ns = 1'700'000'000'123'456'789;
  meta.modified_ns = 1'700'000'000'999'999'999;
  EXPECT_EQ(file_id_text(meta), "7:42:1700000000123456789");
  // Nanoseconds are cut down to milliseconds, not rounded: rounding would give 1'700'000'001'000.
  EXPECT_EQ(modified_ms(meta), 1'700'000'000'999);
  // Times before the epoch are reported as 0, so neither the identity text nor the milliseconds
  // turn negative.
  meta.created_ns = -5;  // before 1970
  meta.modified_ns = -5;
  EXPECT_EQ(file_id_text(meta), "7:42:0");
  EXPECT_EQ(modified_ms(meta), 0);
}

// Every way out of the project, or to an object reachable from elsewhere, is refused.
TEST(RootTest, EscapesAreRefused) {
  TestFolder t;
  TestFolder::put(t.outside() / "secret.md", "secret");
  TestFolder::put(t.outside() / "dir" / "secret.md", "secret");
  t.write("notes/a.md", "a");
  fs::create_symlink(t.outside() / "secret.md", t.at("link.md"));
  fs::create_directory_symlink(t.outside() / "dir", t.at("linked"));
  fs::create_directory_symlink(t.at("notes"), t.at("inner"));  // even pointing inside
  // Nothing in the path gives a hard link away: it is a regular file inside the project, set apart
  // only by a link count of 2.
  fs::create_hard_link(t.outside() / "secret.md", t.at("hard.md"));
  FolderRoot root = t.open();

  struct Case {
    std::string path;
    ErrorKind kind;
  };
  // The paths with .. and the absolute one name a file that exists, so the expected BadPath shows
  // a refusal and not a failed lookup.
  const Case cases[] = {
      {"link.md", ErrorKind::BadPath},
      {"linked/secret.md", ErrorKind::BadPath},
      {"inner/a.md", ErrorKind::BadPath},
      {"hard.md", ErrorKind::BadPath},
      {"../outside/secret.md", ErrorKind::BadPath},
      {"notes/../../outside/secret.md", ErrorKind::BadPath},
      {t.outside().string() + "/secret.md", ErrorKind::BadPath},
  };
  for (const Case& c : cases) {
    auto got = read_text(root, c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, c.kind) << c.path << ": " << got.error();
  }
  // The walk itself refuses links and parent components, whatever the caller passed.
  for (std::string folder : {"linked", "inner", "..", "notes/..", "notes/../.."}) {
    auto got = open_beneath(root, folder);
    ASSERT_FALSE(got) << folder;
    EXPECT_EQ(got.error().kind, ErrorKind::BadPath) << folder << ": " << got.error();
  }
  // Refusal must come before anything is created, so the check below looks in the link's target,
  // where a followed link would have left the new folder.
  auto created = open_beneath(root, "linked/new", {.create = true});
  ASSERT_FALSE(created);
  EXPECT_FALSE(fs::exists(t.outside() / "dir" / "new"));
  EXPECT_EQ(TestFolder::get(t.outside() / "secret.md"), "secret");
}

// A link put in place between the check of a name and its open is refused all the same.
TEST(RootTest, LinkSwappedInBetweenCheckAndOpen) {
  TestFolder t;
  TestFolder::put(t.outside() / "secret.md", "secret");
  TestFolder::put(t.outside() / "dir" / "a.md", "secret");
  t.write("a.md", "mine");
  t.write("sub/a.md", "mine");
  FolderRoot root = t.open();

  // The callback runs inside read_text, after a.md has been checked as a plain file, so the
  // earlier check cannot notice the link.
  fault::arm("storage.open_file.checked", [&] {
    fs::remove(t.at("a.md"));
    fs::create_symlink(t.outside() / "secret.md", t.at("a.md"));
  });
  auto file = read_text(root, "a.md");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, ErrorKind::BadPath) << file.error();
  // Disarmed so that only the directory swap is in play for the second half.
  fault::disarm_all();

  // The decoy directory also holds an a.md, so following the link would succeed and return the
  // outside text instead of failing for lack of a file.
  fault::arm("storage.open_beneath.checked", [&] {
    fs::remove_all(t.at("sub"));
    fs::create_directory_symlink(t.outside() / "dir", t.at("sub"));
  });
  auto dir = read_text(root, "sub/a.md");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, ErrorKind::BadPath) << dir.error();
}

// Another object swapped in between the check and the open (here: a hard-linked file) is
// refused after the open.
TEST(RootTest, OtherFileSwappedInBetweenCheckAndOpen) {
  TestFolder t;
  TestFolder::put(t.outside() / "secret.md", "secret");
  t.write("a.md", "mine");
  FolderRoot root = t.open();
  // The object swapped in is a regular file, so an open that rejects only symbolic links would
  // accept it; the opened file itself has to be examined.
  fault::arm("storage.open_file.checked", [&] {
    fs::remove(t.at("a.md"));
    fs::create_hard_link(t.outside() / "secret.md", t.at("a.md"));
  });
  auto file = read_text(root, "a.md");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, ErrorKind::BadPath);
}

// Runs `f` on another thread and fails (instead of hanging) when it does not return; the
// FIFO is then opened for writing, which releases a blocked reader.
template <class F>
auto within_seconds(F f, const fs::path& fifo) {
  // Both exits call get(), so the thread has finished before the variables that f captured by
  // reference go away. Just returning on a timeout would hang as well, because the destructor of a
  // future from std::async waits for its task.
  auto future = std::async(std::launch::async, f);
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // On Linux, opening a FIFO for reading and writing does not wait for a peer, and it supplies
    // the writer that a blocked read-only open is waiting for.
    int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ADD_FAILURE() << "blocked on a FIFO";
    auto result = future.get();
    ::close(fd);
    return result;
  }
  return future.get();
}

TEST(RootTest, FifoIsRefusedWithoutBlocking) {
  TestFolder t;
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo(t.at("pipe.md").c_str(), 0644), 0);
  t.write("a.md", "x");
  FolderRoot root = t.open();
  auto direct = within_seconds([&] { return read_text(root, "pipe.md"); }, t.at("pipe.md"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, ErrorKind::BadPath);

  // A FIFO put in place of a checked file must not block the open either.
  fault::arm("storage.open_file.checked", [&] {
    fs::remove(t.at("a.md"));
    ::mkfifo(t.at("a.md").c_str(), 0644);
  });
  auto swapped = within_seconds([&] { return read_text(root, "a.md"); }, t.at("a.md"));
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().kind, ErrorKind::BadPath);
}

TEST(RootTest, MountsBelowTheRootAreRefused) {
  TestFolder t;
  t.mkdir("tmp");
  t.mkdir("bound");
  t.write("file.md", "mine");
  TestFolder::put(t.outside() / "dir" / "a.md", "secret");
  TestFolder::put(t.outside() / "secret.md", "secret");
  // Covers a separate file system, a bound directory and a bound single file. Bind mounts can
  // share the project's device number, so comparing devices is not enough to find them. If a later
  // mount fails, the earlier ones are still undone by the TestFolder destructor.
  if (!t.mount(t.at("tmp")) || !t.mount(t.at("bound"), t.outside() / "dir") ||
      !t.mount(t.at("file.md"), t.outside() / "secret.md")) {
    GTEST_SKIP() << "mounting is not possible here";
  }
  // Written after mounting, so the file lies on the tmpfs and not in the directory hidden beneath
  // it.
  TestFolder::put(t.at("tmp") / "a.md", "other device");
  FolderRoot root = t.open();
  for (std::string path : {"tmp/a.md", "bound/a.md", "file.md"}) {
    auto got = read_text(root, path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind, ErrorKind::BadPath) << path << ": " << got.error();
  }
  auto created = open_beneath(root, "tmp/new", {.create = true});
  ASSERT_FALSE(created);
  EXPECT_FALSE(fs::exists(t.at("tmp") / "new"));
}

TEST(RootTest, OpenBeneathCreatesAndMatchesNames) {
  TestFolder t;
  // Two encodings of the same visible name: é as the single code point C3 A9, five bytes in all,
  // or e followed by the combining accent CC 81, six bytes.
  const std::string nfc = "caf\xC3\xA9";
  const std::string nfd = "cafe\xCC\x81";
  t.mkdir("notes");
  t.mkdir(nfc);
  t.write(nfc + "/x.md", "in nfc");
  FolderRoot root = t.open();

  struct Case {
    std::string folder;
    bool create;
    bool exact;
    std::optional<ErrorKind> error;  // nullopt: opens
    bool not_found = false;
  };
  // The cases share one root and run in order, so folders made by the creating ones remain for the
  // checks after the loop. With exact set, a name differing only in case is BadPath even when
  // create is set, so no Notes appears beside notes; without it, Notes is simply not found.
  const Case cases[] = {
      {"notes", false, true, std::nullopt},
      {"Notes", false, true, ErrorKind::BadPath},  // the folder is called notes
      {"Notes/deeper", true, true, ErrorKind::BadPath},
      {"Notes", false, false, ErrorKind::Io, true},
      {nfd, false, true, std::nullopt},  // stored in NFC, asked in NFD
      {"missing", false, true, ErrorKind::Io, true},
      {"missing/deeper", false, false, ErrorKind::Io, true},
      {"made/by/walk", true, false, std::nullopt},
      {"made2/x", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = open_beneath(root, c.folder, {.create = c.create, .exact = c.exact});
    if (!c.error) {
      // The streamed message is evaluated only when the expectation fails, so error() is not read
      // from a success.
      EXPECT_TRUE(got) << c.folder << ": " << got.error();
      continue;
    }
    ASSERT_FALSE(got) << c.folder;
    EXPECT_EQ(got.error().kind, *c.error) << c.folder << ": " << got.error();
    EXPECT_EQ(got.error().is_not_found(), c.not_found) << c.folder;
  }
  EXPECT_TRUE(fs::is_directory(t.at("made/by/walk")));
  EXPECT_FALSE(fs::exists(t.at("Notes")));
  // Creating through an NFD spelling reuses the NFC folder instead of making a twin.
  auto reused = open_beneath(root, nfd + "/sub", {.create = true, .exact = true});
  ASSERT_TRUE(reused);
  // The full sorted listing is compared, so a second folder under the NFD spelling would show up
  // as an extra entry.
  EXPECT_EQ(t.names(), (std::vector<std::string>{nfc, "made", "made2", "notes"}));
  EXPECT_TRUE(fs::is_directory(t.at(nfc + "/sub")));
}

TEST(RootTest, OpenFileReportsMetadata) {
  TestFolder t;
  t.write("a.md", "hello");
  // Removing all write bits is what read_only must reflect; the mode is set before the file is
  // opened because the metadata is taken then.
  fs::permissions(t.at("a.md"), fs::perms(0444));
  FolderRoot root = t.open();
  // The name is looked up relative to the root's open handle, not through an absolute path.
  auto file = open_file(root.handle.get(), "a.md");
  ASSERT_TRUE(file);
  struct stat st;
  ASSERT_EQ(::stat(t.at("a.md").c_str(), &st), 0);
  EXPECT_EQ(file->meta.index, st.st_ino);
  EXPECT_EQ(file->meta.size, 5u);
  EXPECT_EQ(file->meta.links, 1u);
  EXPECT_TRUE(file->meta.read_only);
  // Both sides drop the part below a millisecond: 5 s and 1999999 ns give 5001.
  EXPECT_EQ(modified_ms(file->meta), st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000);
  auto folder = open_file(root.handle.get(), "missing.md");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().is_not_found());
}

}  // namespace
}  // namespace storage
