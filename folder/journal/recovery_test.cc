/*
 * Stops commits at chosen points and checks what recovery makes of the remains. A child process
 * commits and exits or is killed, as a crash would leave it; the parent then reopens the database,
 * compares files with the expected mix of old and new, and runs `recover`. Other tests write
 * intents straight into the tables to reach states a normal commit would not leave, and cover the
 * identity rules, archiving and the restoring of cache edits. The last test kills children at
 * random moments instead of at named points.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "folder/fault.h"
#include "folder/journal/test_support.h"
#include "folder/journal/text.h"

namespace journal::testing {
namespace {

constexpr const char* kProject = "0b0c9a52-4f7e-4d2a-9d39-8a3b1b7f6e10";
constexpr const char* kOther = "5d2f1e8c-3a4b-4c6d-8e9f-0a1b2c3d4e5f";
// Differs from the exit codes 0, 1 and 2 of the committing child, so a stop at the armed point
// cannot be mistaken for a commit that finished or failed.
constexpr int kStopped = 7;

std::string marker(const std::string& id) { return R"({"id":")" + id + R"(","version":1})"; }
std::string index_value(const std::string& id) { return R"({"id":")" + id + R"("})"; }

// Runs `body` in a child process and returns its wait status. The child never returns into
// the test: it ends with `_exit`, as a stopped program would.
int in_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  // `_exit` runs no destructors or exit handlers, so the copied test state is neither cleaned up
  // nor flushed a second time.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Arms `point` to end the process at its `nth` hit.
void stop_at(const std::string& point, int nth) {
  // The hook outlives this call, so it shares ownership of the counter. The counter is atomic
  // because file work may run on worker threads.
  auto hits = std::make_shared<std::atomic<int>>(0);
  fault::arm(point, [hits, nth] {
    if (++*hits == nth) ::_exit(kStopped);
  });
}

// Gives every test a project folder with a marker and three pages, an open root and an open
// database. The helpers build writes against the files as they are now, stop a commit in a child,
// or record an intent by hand.
class RecoveryTest : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    write_file(dir_ / ".quillfen" / "project.json", marker(kProject));
    write_file(dir_ / "a.md", "old a");
    write_file(dir_ / "notes" / "b.md", "old b");
    write_file(dir_ / "d.md", "old d");
    root_ = open_project();
    db_ = open_db();
  }
  void TearDown() override {
    fault::disarm_all();
    TempDir::TearDown();
  }
  std::string index_key() const { return "vault:" + root_.id + ":index"; }
  std::int64_t count(const char* table) { return scalar(db_, std::string("SELECT count(*) FROM ") + table); }
  storage::FileRead disk(const std::string& path) {
    auto read = storage::read_text(root_, path);
    EXPECT_TRUE(read.has_value() && read->has_value()) << path;
    return read && *read ? **read : storage::FileRead{};
  }
  // Takes the expectation from the file as it is at this moment, so a test must put the wanted old
  // text on disk before calling it.
  Write replace(const std::string& path, std::optional<std::string> text) {
    auto now = disk(path);
    return Write{path, now.hash, now.file_id, std::move(text)};
  }
  // Four writes (two replacements, a new file, a deletion) and the index edit.
  Commit sample() {
    return Commit{{replace("a.md", "new a"), replace("notes/b.md", "new b"), Write{"c/c.md", {}, {}, "new c"},
                   replace("d.md", std::nullopt)},
                  {{index_key(), index_value(kProject)}, {"k", "new"}}};
  }
  // Commits `change` in a child process that stops at the `nth` hit of `point`.
  void commit_stopping_at(const Commit& change, const std::string& point, int nth) {
    // An SQLite connection must not be carried across a fork, so the parent closes its own and the
    // child opens another.
    db_.close();
    int status = in_child([&] {
      auto db = open_workspace_db(db_path_);
      if (!db) return 1;
      stop_at(point, nth);
      auto done = commit(*db, root_, change);
      return done ? 0 : 2;
    });
    // Reopened before the assertions, so the fixture has a connection again even when one of them
    // fails.
    db_ = open_db();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kStopped);
  }
  // Records an intent directly, as a stopped commit leaves it.
  void record(const std::vector<Write>& writes, const std::vector<CacheChange>& edits) {
    // The head row holds the number of writes and of edits, which a replay can compare with the
    // rows it finds.
    auto head = db_.prepare("INSERT INTO pending VALUES(?1, 'op', ?2, ?3)");
    ASSERT_TRUE(head.has_value());
    head->bind(1, root_.id).bind(2, static_cast<std::int64_t>(writes.size()))
        .bind(3, static_cast<std::int64_t>(edits.size()));
    ASSERT_TRUE(head->run().has_value());
    for (std::size_t i = 0; i < writes.size(); ++i) {
      auto row = db_.prepare("INSERT INTO pending_files VALUES(?1, ?2, ?3, ?4, ?5)");
      ASSERT_TRUE(row.has_value());
      std::optional<std::string> expected = writes[i].expected;
      // Spells out the stored form, hash, '@' and file id, without calling the code under test.
      if (expected && writes[i].expected_id) *expected += "@" + *writes[i].expected_id;
      row->bind(1, root_.id).bind(2, static_cast<std::int64_t>(i)).bind(3, writes[i].path)
          .bind_optional(4, expected).bind_optional(5, writes[i].text);
      ASSERT_TRUE(row->run().has_value());
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
      auto row = db_.prepare("INSERT INTO pending_edits VALUES(?1, ?2, ?3, ?4)");
      ASSERT_TRUE(row.has_value());
      row->bind(1, root_.id).bind(2, static_cast<std::int64_t>(i)).bind(3, edits[i].key)
          .bind_optional(4, edits[i].value);
      ASSERT_TRUE(row->run().has_value());
    }
  }

  storage::FolderRoot root_;
  Database db_;
};

TEST_F(RecoveryTest, NoIntentTouchesNothing) {
  auto before = snapshot(dir_);
  auto got = recover(db_, root_);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(snapshot(dir_), before);
}

TEST_F(RecoveryTest, StopsDuringACommitAreFinishedByRecovery) {
  // The writes run in the order a, b, c, d. The creation of c passes no `after_swap` point, as
  // there is no old file to back up. The third hit therefore comes with the deletion of d, when
  // all four are done.
  struct Case {
    const char* point;
    int nth;
    int written;  // writes already on disk when the process stopped
  } cases[] = {
      {"journal.after-intent", 1, 0}, {"journal.after-file", 1, 1}, {"journal.after-file", 2, 2},
      {"journal.after-file", 3, 3},   {"journal.before-clear", 1, 4},
      // Inside an atomic write: its temporary file holds the new text (before the swap), or its
      // backup holds the old one (after it).
      {"storage.write_atomic.before_swap", 1, 0}, {"storage.write_atomic.before_swap", 2, 1},
      {"storage.write_atomic.before_swap", 3, 2}, {"storage.write_atomic.before_swap", 4, 3},
      {"storage.write_atomic.after_swap", 1, 1},  {"storage.write_atomic.after_swap", 2, 2},
      {"storage.write_atomic.after_swap", 3, 4},
  };
  // The files a write of ours left, other than under a recovery name.
  auto leftovers = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".quillfen-") && !name.starts_with(".quillfen-recovered-")) out.push_back(name);
    }
    return out;
  };
  const std::map<std::string, std::optional<std::string>> old_texts{
      {"a.md", "old a"}, {"notes/b.md", "old b"}, {"c/c.md", std::nullopt}, {"d.md", "old d"}};
  // A list and not a map, because position i must be the i-th write for the comparison with
  // `written`.
  const std::vector<std::pair<std::string, std::optional<std::string>>> new_texts{
      {"a.md", "new a"}, {"notes/b.md", "new b"}, {"c/c.md", "new c"}, {"d.md", std::nullopt}};
  auto on_disk = [&](const std::string& path) -> std::optional<std::string> {
    if (!fs::exists(dir_ / path)) return std::nullopt;
    return read_file(dir_ / path);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.nth));
    // Puts the old files back before `sample()` is called below, since that records their present
    // hashes and file ids as expectations.
    for (const auto& [path, text] : old_texts) {
      fs::remove(dir_ / path);
      if (text) write_file(dir_ / path, *text);
    }
    fs::remove_all(dir_ / "c");
    exec(db_, "DELETE FROM history; DELETE FROM cache; INSERT INTO cache VALUES('k', 'old');");

    commit_stopping_at(sample(), c.point, c.nth);
    EXPECT_EQ(count("pending"), 1);
    for (int i = 0; i < 4; ++i) {
      const auto& [path, text] = new_texts[i];
      // After the second `after-file`, for example, a and b are new, c does not exist yet and d
      // still has its old text.
      EXPECT_EQ(on_disk(path), i < c.written ? text : old_texts.at(path)) << path;
    }
    // The cache edits wait for the end: even at `before-clear`, with all four files done, the old
    // value is still there.
    EXPECT_EQ(*cache_get(db_, "k"), std::optional<std::string>("old"));

    auto got = recover(db_, root_);
    ASSERT_TRUE(got.has_value()) << error_text(got.error());
    EXPECT_FALSE(got->has_value());
    for (const auto& [path, text] : new_texts) EXPECT_EQ(on_disk(path), text) << path;
    EXPECT_EQ(leftovers(), std::vector<std::string>());
    EXPECT_EQ(count("pending"), 0);
    EXPECT_EQ(count("pending_files"), 0);
    EXPECT_EQ(*cache_get(db_, "k"), std::optional<std::string>("new"));
    // Each replaced or deleted text appears once, in write order, although the commit was carried
    // out in two parts. The new file had no old text to keep.
    EXPECT_EQ(scalar_text(db_, "SELECT group_concat(body, ',') FROM (SELECT body FROM history ORDER BY id)"),
              "old a,old b,old d");
  }
}

// A large commit is written in phases, a group of 128 writes at a time: every check and
// temporary file, their flushes, the swaps. A stop between any two phases, or between two
// swaps, leaves the intent, and its replay gives the whole commit with no temporary file left.
TEST_F(RecoveryTest, StopsBetweenThePhasesOfALargeCommitAreFinishedByRecovery) {
  // With the replacement and the deletion this makes 202 writes: a first group of 128 and a second
  // of 74.
  constexpr int kNew = 200;
  // The replacement first, then new pages, side files and media, then a deletion.
  std::vector<std::pair<std::string, std::optional<std::string>>> texts{{"a.md", "new a"}};
  for (int i = 0; i < kNew; ++i) {
    std::string k = std::to_string(i);
    switch (i % 3) {
      case 0: texts.emplace_back("new/" + std::to_string(i % 4) + "/p" + k + ".md", "page " + k); break;
      // The number is padded to the twelve digits of a UUID's last group, so 7 becomes
      // 000000000007.
      case 1: texts.emplace_back(".quillfen/pages/00000000-0000-4000-8000-" + std::string(12 - k.size(), '0') + k + ".json",
                                 "{\"n\":" + k + "}");
        break;
      default: texts.emplace_back("media/m" + k + ".png", "png " + k);
    }
  }
  texts.emplace_back("d.md", std::nullopt);
  // Built anew for each case, because `replace` reads the current hash and file id and the files
  // are rewritten in between.
  auto change = [&] {
    Commit c{{replace("a.md", "new a")}, {{index_key(), index_value(kProject)}, {"k", "new"}}};
    for (int i = 1; i <= kNew; ++i) {
      const auto& [path, text] = texts[i];
      bool media = path.ends_with(".png");
      // A commit carries media as base64, while `texts` keeps the raw bytes that must end up on
      // disk.
      c.writes.push_back(Write{path, {}, {}, media ? encode_base64(*text) : *text});
    }
    c.writes.push_back(replace("d.md", std::nullopt));
    return c;
  };
  // The second `staged` and `flushed` come when the first group is swapped in, hence 128. The
  // 130th `before_swap` follows 129 finished swaps: the whole first group and one of the second.
  // After 201 files only the deletion is left.
  struct Case {
    const char* point;
    int nth;
    int written;  // writes already on disk when the process stopped
  } cases[] = {
      {"storage.write_files.staged", 1, 0},   {"storage.write_files.flushed", 1, 0},
      {"journal.after-file", 2, 2},           {"journal.after-file", 100, 100},
      {"storage.write_files.staged", 2, 128}, {"storage.write_files.flushed", 2, 128},
      {"storage.write_atomic.before_swap", 130, 129}, {"journal.after-file", 201, 201},
      {"journal.before-clear", 1, kNew + 2},
  };
  auto on_disk = [&](const std::string& path) -> std::optional<std::string> {
    if (!fs::exists(dir_ / path)) return std::nullopt;
    return read_file(dir_ / path);
  };
  auto temporary = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.starts_with(".quillfen-") && !name.starts_with(".quillfen-recovered-")) out.push_back(name);
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.nth));
    fs::remove_all(dir_ / "new");
    fs::remove_all(dir_ / "media");
    fs::remove_all(dir_ / ".quillfen" / "pages");
    write_file(dir_ / "a.md", "old a");
    write_file(dir_ / "d.md", "old d");
    exec(db_, "DELETE FROM history; DELETE FROM cache; INSERT INTO cache VALUES('k', 'old');");

    commit_stopping_at(change(), c.point, c.nth);
    EXPECT_EQ(count("pending"), 1);
    EXPECT_EQ(on_disk("a.md"), c.written > 0 ? "new a" : "old a");
    for (int i = 1; i <= kNew; ++i) {
      const auto& [path, text] = texts[i];
      // Index i is also the position of the write, so exactly the files below `written` exist.
      EXPECT_EQ(on_disk(path), i < c.written ? text : std::nullopt) << path;
    }
    // The deletion is write number 201 counted from 0, so the file is gone only when all 202 are
    // done.
    EXPECT_EQ(on_disk("d.md"), c.written > kNew + 1 ? std::nullopt : std::optional<std::string>("old d"));

    auto got = recover(db_, root_);
    ASSERT_TRUE(got.has_value()) << error_text(got.error());
    EXPECT_FALSE(got->has_value());
    for (const auto& [path, text] : texts) EXPECT_EQ(on_disk(path), text) << path;
    EXPECT_EQ(temporary(), std::vector<std::string>());
    EXPECT_EQ(count("pending"), 0);
    EXPECT_EQ(*cache_get(db_, "k"), std::optional<std::string>("new"));
  }
}

// Follows a draft through its life: the replay meets a foreign edit, returns the same draft each
// time it is asked, and stops doing so once the intent is archived.
TEST_F(RecoveryTest, HandEditedFileGivesADraftUntilSettled) {
  commit_stopping_at(sample(), "journal.after-file", 1);
  // The commit had written only a.md, so this file now has neither the expected old text nor the
  // new one.
  write_file(dir_ / "notes" / "b.md", "edited by hand");
  auto b_before = snapshot(dir_);

  // Twice, because handing out a draft must not consume the intent.
  for (int round = 0; round < 2; ++round) {
    auto got = recover(db_, root_);
    ASSERT_TRUE(got.has_value()) << error_text(got.error());
    ASSERT_TRUE(got->has_value());
    const auto& draft = **got;
    EXPECT_EQ(draft.reason, "conflict:notes/b.md");
    ASSERT_EQ(draft.writes.size(), 4u);
    // The draft holds the whole commit, including a.md, which is already on disk.
    EXPECT_EQ(draft.writes[0].text, std::optional<std::string>("new a"));
    EXPECT_EQ(draft.writes[2], (Write{"c/c.md", std::nullopt, std::nullopt, "new c"}));
    EXPECT_EQ(draft.writes[3].text, std::nullopt);
    EXPECT_TRUE(draft.writes[1].expected_id.has_value());
    EXPECT_EQ(draft.identity, (DraftIdentity{kProject, false}));
    EXPECT_EQ(count("pending"), 1);
    // c.md and d.md could still have been written, but the conflict is found before the replay
    // changes any file.
    EXPECT_EQ(snapshot(dir_), b_before);
  }

  auto settled = archive_pending(db_, root_, DraftIdentity{kProject, false}, {}, std::nullopt);
  ASSERT_TRUE(settled.has_value()) << error_text(settled.error());
  EXPECT_EQ(count("pending"), 0);
  EXPECT_EQ(count("pending_edits"), 0);
  // Three texts and not four, as the deletion of d.md has none to keep.
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM history WHERE body IN ('new a', 'new b', 'new c')"), 3);
  auto none = recover(db_, root_);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST_F(RecoveryTest, AnIntentThatCreatesTheProjectMayFindNoMarker) {
  fs::remove_all(dir_ / ".quillfen");
  // The marker write comes first and expects no file, the one form that makes the recorded
  // identity `initial`.
  Commit creating{{Write{".quillfen/project.json", {}, {}, marker(kProject)}, replace("a.md", "new a")},
                  {{index_key(), index_value(kProject)}}};
  // Stopped before the first file, so recovery starts in a folder that really has no marker.
  commit_stopping_at(creating, "journal.after-intent", 1);
  auto identity = pending_cache_identity(db_, root_);
  ASSERT_TRUE(identity.has_value()) << error_text(identity.error());
  EXPECT_EQ(*identity, (DraftIdentity{kProject, true}));

  auto got = recover(db_, root_);
  ASSERT_TRUE(got.has_value()) << error_text(got.error());
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(read_file(dir_ / ".quillfen" / "project.json"), marker(kProject));
  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");
}

// Each row records one intent by hand and puts one marker, or none, on disk. An intent without
// folder keys belongs to no project; any doubt about the index edit, the marker or a marker write
// must give `folder_replaced`.
TEST_F(RecoveryTest, IdentityRulesOfARecordedIntent) {
  std::string pk = index_key();
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<CacheChange> edits;
    std::string disk_marker;  // empty: no marker on disk
    std::string want;         // "none", "<project>/<initial>" or an error code
  } cases[] = {
      {"no folder keys", {{"n.md", {}, {}, "t"}}, {{"account:u:x", "{}"}}, marker(kProject), "none"},
      {"index edit", {{"n.md", {}, {}, "t"}}, {{pk, index_value(kProject)}}, marker(kProject), std::string(kProject) + "/0"},
      {"braced identifier", {{"n.md", {}, {}, "t"}}, {{pk, index_value(std::string("{") + kProject + "}")}},
       marker(std::string("{") + kProject + "}"), std::string("{") + kProject + "}/0"},
      {"folder key without index", {{"n.md", {}, {}, "t"}}, {{"vault:" + root_.id + ":x", "{}"}}, marker(kProject),
       "folder_replaced"},
      {"index of another folder", {{"n.md", {}, {}, "t"}}, {{"vault:x:index", index_value(kProject)}}, marker(kProject),
       "folder_replaced"},
      {"index deleted", {{"n.md", {}, {}, "t"}}, {{pk, std::nullopt}}, marker(kProject), "folder_replaced"},
      {"index not JSON", {{"n.md", {}, {}, "t"}}, {{pk, "{"}}, marker(kProject), "folder_replaced"},
      {"id not a UUID", {{"n.md", {}, {}, "t"}}, {{pk, index_value("x")}}, marker(kProject), "folder_replaced"},
      {"marker names another project", {{"n.md", {}, {}, "t"}}, {{pk, index_value(kProject)}}, marker(kOther),
       "folder_replaced"},
      {"marker missing", {{"n.md", {}, {}, "t"}}, {{pk, index_value(kProject)}}, "", "folder_replaced"},
      {"marker of version 2", {{"n.md", {}, {}, "t"}}, {{pk, index_value(kProject)}},
       R"({"id":")" + std::string(kProject) + R"(","version":2})", "folder_replaced"},
      {"creates the marker", {{".quillfen/project.json", {}, {}, marker(kProject)}}, {{pk, index_value(kProject)}}, "",
       std::string(kProject) + "/1"},
      {"marker write not first", {{"n.md", {}, {}, "t"}, {".quillfen/project.json", {}, {}, marker(kProject)}},
       {{pk, index_value(kProject)}}, "", "folder_replaced"},
      {"marker write names another project", {{".quillfen/project.json", {}, {}, marker(kOther)}},
       {{pk, index_value(kProject)}}, "", "folder_replaced"},
      {"marker write with an expectation", {{".quillfen/project.json", "h", {}, marker(kProject)}},
       {{pk, index_value(kProject)}}, marker(kProject), "folder_replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting the head row takes the file and edit rows along, so the next `record` can use the
    // same ordinals again.
    exec(db_, "DELETE FROM pending");
    fs::remove_all(dir_ / ".quillfen");
    if (!c.disk_marker.empty()) write_file(dir_ / ".quillfen" / "project.json", c.disk_marker);
    record(c.writes, c.edits);
    auto got = pending_cache_identity(db_, root_);
    // Turns the three outcomes into one comparable text: an error code, "none", or the project
    // followed by 1 when the intent creates the marker and 0 when it does not.
    std::string text = !got ? error_text(got.error())
                       : !*got ? "none"
                               : (*got)->project + "/" + ((*got)->initial ? "1" : "0");
    EXPECT_EQ(text, c.want);
  }
}

TEST_F(RecoveryTest, MarkerOfAnotherProjectStopsRecovery) {
  commit_stopping_at(sample(), "journal.after-intent", 1);
  // The folder at the same path now names another project, as if it had been exchanged after the
  // stop.
  write_file(dir_ / ".quillfen" / "project.json", marker(kOther));
  auto before = snapshot(dir_);
  auto got = recover(db_, root_);
  // An error and not a draft, unlike the conflict of a single page; files and intent both stay as
  // they were.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(error_text(got.error()), "folder_replaced");
  EXPECT_EQ(snapshot(dir_), before);
  EXPECT_EQ(count("pending"), 1);
}

TEST_F(RecoveryTest, IncompleteIntentIsRefusedBeforeAnyWrite) {
  record({{"x.md", {}, {}, "x"}, {"y.md", {}, {}, "y"}, {"z.md", {}, {}, "z"}}, {});
  // Leaves the ordinals 0, 1 and 3 under a head row that promises three writes. The count still
  // fits, and only the gap shows that something is wrong.
  exec(db_, "UPDATE pending_files SET ordinal=3 WHERE ordinal=2");
  auto got = apply_pending(db_, root_, true);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(error_text(got.error()), "io");
  // Even the first, intact write must not have been carried out.
  EXPECT_FALSE(fs::exists(dir_ / "x.md"));
  EXPECT_EQ(count("pending"), 1);

  exec(db_, "DELETE FROM pending");
  // With `false` a missing intent is an error, whereas `recover` returns nothing when there is
  // none.
  auto none = apply_pending(db_, root_, false);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(error_text(none.error()), "storage");
}

// Covers four states of a write in one replay: a.md is still to be done, done.md already has its
// text, d.md is already deleted and p.png already holds the decoded bytes. The made-up hash for
// d.md does no harm because the file is gone.
TEST_F(RecoveryTest, ReplayAcceptsWritesAlreadyDone) {
  auto a = disk("a.md");
  fs::remove(dir_ / "d.md");
  write_file(dir_ / "done.md", "done");
  std::string png("\x89PNG", 4);
  write_file(dir_ / "p.png", png);
  record({{"a.md", a.hash, a.file_id, "new a"},
          {"done.md", {}, {}, "done"},
          {"d.md", std::string(64, '0'), {}, std::nullopt},
          {"p.png", {}, {}, "iVBORw=="}},
         {});
  auto got = apply_pending(db_, root_, true);
  ASSERT_TRUE(got.has_value()) << error_text(got.error());
  EXPECT_EQ(read_file(dir_ / "a.md"), "new a");
  EXPECT_EQ(read_file(dir_ / "done.md"), "done");
  EXPECT_EQ(read_file(dir_ / "p.png"), png);
  EXPECT_EQ(count("pending"), 0);
}

// The first three writes must reach history in their order. The image, the canvas file and the
// deletion leave nothing there.
TEST_F(RecoveryTest, ArchiveKeepsPageAndSideFileTexts) {
  record({{"a.md", "h", {}, "page a"},
          {"n.txt", {}, {}, "page n"},
          {".quillfen/pages/00000000-0000-4000-8000-000000000001.json", {}, {}, "{\"side\":1}"},
          {"p.png", {}, {}, "iVBORw=="},
          {"x.canvas", {}, {}, "{}"},
          {"d.md", "h", {}, std::nullopt}},
         {{"k", "v"}});
  ASSERT_TRUE(archive_pending(db_, root_, std::nullopt, {}, std::nullopt).has_value());
  EXPECT_EQ(scalar_text(db_, "SELECT group_concat(path || '=' || body, ' ') FROM (SELECT * FROM history ORDER BY id)"),
            "a.md=page a n.txt=page n .quillfen/pages/00000000-0000-4000-8000-000000000001.json={\"side\":1}");
  EXPECT_EQ(count("pending"), 0);
  EXPECT_EQ(count("pending_edits"), 0);
  EXPECT_EQ(*cache_get(db_, "k"), std::nullopt);  // the intent's edits are not applied
}

TEST_F(RecoveryTest, ArchiveClearsOnlyRecoveryKeysOfThisFolder) {
  std::string mine = "vault:" + root_.id + ":local:recovery:1";
  // One key that may be cleared and two that may not: a recovery key of another folder, and a key
  // of this folder that is not for recovery.
  for (const auto& key : {mine, std::string("vault:x:local:recovery:1"), "vault:" + root_.id + ":local:page"}) {
    ASSERT_TRUE(cache_write(db_, CacheChange{key, "{}"}).has_value());
  }
  record({{"a.md", "h", {}, "page a"}}, {});
  // The third entry would set a value instead of removing it. The fourth starts with a permitted
  // removal, so the refusal of its second key must also bring the first one back.
  std::vector<CacheChange> bad[] = {
      {{"vault:x:local:recovery:1", std::nullopt}},
      {{"vault:" + root_.id + ":local:page", std::nullopt}},
      {{mine, "{}"}},
      {{mine, std::nullopt}, {"", std::nullopt}},
  };
  for (const auto& clear : bad) {
    auto got = archive_pending(db_, root_, std::nullopt, clear, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(error_text(got.error()), "bad_path");
    EXPECT_EQ(count("pending"), 1);
    // The intent is archived before the keys are checked, so an empty history shows that the
    // transaction was rolled back.
    EXPECT_EQ(count("history"), 0);
    EXPECT_EQ(count("cache"), 3);
  }
  ASSERT_TRUE(archive_pending(db_, root_, std::nullopt, {{mine, std::nullopt}}, std::nullopt).has_value());
  EXPECT_EQ(count("cache"), 2);
  EXPECT_EQ(*cache_get(db_, mine), std::nullopt);
  EXPECT_EQ(count("pending"), 0);
}

// Tries combinations of three inputs, named in each case in the order recorded identity, given
// identity, cached writes. Cached writes need a given identity that fits the marker and no
// recorded intent; without them the intent is archived, provided a given identity equals the
// recorded one.
TEST_F(RecoveryTest, ArchiveDecidesByRecordedGivenIdentityAndCachedWrites) {
  const DraftIdentity mine{kProject, false};
  const DraftIdentity other{kOther, false};
  const std::vector<Write> cached{{"cached.md", {}, {}, "cached text"}};
  struct Case {
    const char* name;
    bool recorded_identity;  // the intent carries the index edit (else it edits no folder key)
    bool intent;             // an intent is recorded at all
    std::optional<DraftIdentity> given;
    bool with_cached;
    std::string want;  // "intent", "cached" or an error code
  } cases[] = {
      {"nothing, absent, absent", false, true, std::nullopt, false, "intent"},
      {"nothing, absent, absent, no intent", false, false, std::nullopt, false, "none"},
      {"nothing, absent, given", false, true, std::nullopt, true, "folder_replaced"},
      {"nothing, given, absent", false, true, mine, false, "folder_replaced"},
      {"nothing, given, given", false, false, mine, true, "cached"},
      {"nothing, wrong marker, given", false, false, other, true, "folder_replaced"},
      {"present, absent, absent", true, true, std::nullopt, false, "intent"},
      {"present, absent, given", true, true, std::nullopt, true, "folder_replaced"},
      {"present, equal, absent", true, true, mine, false, "intent"},
      {"present, initial differs, absent", true, true, DraftIdentity{kProject, true}, false, "folder_replaced"},
      {"present, given, given", true, true, mine, true, "folder_replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM pending; DELETE FROM history;");
    if (c.intent) {
      std::vector<CacheChange> edits;
      if (c.recorded_identity) edits.push_back({index_key(), index_value(kProject)});
      record({{"a.md", "h", {}, "intent text"}}, edits);
    }
    auto got = archive_pending(db_, root_, c.given, {}, c.with_cached ? std::optional(cached) : std::nullopt);
    // An empty history makes `group_concat` NULL, which is turned into "none" for the case that
    // succeeds with nothing to archive.
    std::string text = got ? scalar_text(db_, "SELECT ifnull(group_concat(body), 'none') FROM history") : error_text(got.error());
    if (text == "intent text") text = "intent";
    if (text == "cached text") text = "cached";
    EXPECT_EQ(text, c.want);
    // A refused call leaves a recorded intent in place. A successful one leaves no intent behind.
    EXPECT_EQ(count("pending"), (got || !c.intent) ? 0 : 1);
  }
}

// A text that is too long is "unsupported" here, where `remember` answers "too_large".
TEST_F(RecoveryTest, ArchivedCachedWritesFollowThePageRules) {
  const DraftIdentity mine{kProject, false};
  struct Case {
    Write write;
    std::string code;
  } cases[] = {
      {{"../a.md", {}, {}, "t"}, "bad_path"},
      {{"a.md", {}, {}, std::nullopt}, "bad_path"},
      {{"a.json", {}, {}, "{}"}, "unsupported"},
      {{"a.md", {}, {}, std::string("a\0b", 3)}, "unsupported"},
      {{"a.md", {}, {}, std::string(kMaxTextBytes + 1, 'x')}, "unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write.path + " " + c.code);
    // The valid write comes first and is inserted before the bad one is met, so the empty history
    // below shows the rollback.
    auto got = archive_pending(db_, root_, mine, {}, std::vector<Write>{{"ok.md", {}, {}, "fine"}, c.write});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(error_text(got.error()), c.code);
    EXPECT_EQ(count("history"), 0);
  }
}

TEST_F(RecoveryTest, RestoreCacheChecksTheMarker) {
  auto wrong = restore_cache(db_, root_, DraftIdentity{kOther, false}, {{"k", "v"}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(error_text(wrong.error()), "folder_replaced");
  // The first edit is valid and already written when the empty key is refused, so the count of 0
  // shows that it was undone.
  auto bad_key = restore_cache(db_, root_, DraftIdentity{kProject, false}, {{"k", "v"}, {"", "v"}});
  ASSERT_FALSE(bad_key.has_value());
  EXPECT_EQ(error_text(bad_key.error()), "bad_path");
  EXPECT_EQ(count("cache"), 0);
  ASSERT_TRUE(restore_cache(db_, root_, DraftIdentity{kProject, false}, {{"k", "v"}}).has_value());
  EXPECT_EQ(*cache_get(db_, "k"), std::optional<std::string>("v"));
}

// A child commits ten pages and is killed at a random moment; every file must be wholly old or
// wholly new, and after recovery all of them must be one or the other together with the cache.
using KillLoopTest = RecoveryTest;

TEST_F(KillLoopTest, RandomKillsLeaveFilesWholeAndRecoverable) {
  constexpr int kFiles = 10;
  // A fixed seed repeats the sequence of delays, though not the exact moment at which each kill
  // lands.
  const unsigned seed = 20240611;
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::vector<std::string> current(kFiles);
  for (int i = 0; i < kFiles; ++i) {
    // File i gets i * 300 extra bytes, so the ten files range from a few bytes to about 2700.
    current[i] = "round 0 file " + std::to_string(i) + "\n" + std::string(static_cast<std::size_t>(i) * 300, 'x');
    write_file(dir_ / "pages" / ("p" + std::to_string(i) + ".md"), current[i]);
  }
  ASSERT_TRUE(cache_write(db_, CacheChange{"round", "0"}).has_value());
  // Closed before the first fork, so that no child inherits an open connection.
  db_.close();

  // The texts depend only on the round, so parent and child arrive at the same ones without
  // exchanging data. The remainder by 7 also changes the file length from one round to the next.
  auto next_texts = [&](int round) {
    std::vector<std::string> out(kFiles);
    for (int i = 0; i < kFiles; ++i) {
      out[i] = "round " + std::to_string(round) + " file " + std::to_string(i) + "\n" +
               std::string(static_cast<std::size_t>(i) * 300 + round % 7, 'y');
    }
    return out;
  };
  // Returns to the parent at once, which then waits or kills. In the child the exit codes 1, 2 and
  // 3 tell a failed open, read and commit apart.
  auto run_child = [&](int round) {
    auto texts = next_texts(round);
    pid_t pid = ::fork();
    if (pid == 0) {
      auto db = open_workspace_db(db_path_);
      if (!db) ::_exit(1);
      Commit change;
      for (int i = 0; i < kFiles; ++i) {
        std::string path = "pages/p" + std::to_string(i) + ".md";
        // The expectations come from the disk, which the parent has brought to a settled state
        // before starting the next round.
        auto now = storage::read_text(root_, path);
        if (!now || !*now) ::_exit(2);
        change.writes.push_back(Write{path, (*now)->hash, (*now)->file_id, texts[i]});
      }
      change.cache.push_back(CacheChange{"round", std::to_string(round)});
      ::_exit(commit(*db, root_, change) ? 0 : 3);
    }
    return pid;
  };

  // One undisturbed commit measures how long a commit takes here.
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(run_child(1), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  current = next_texts(1);
  int last_round = 1;

  // Up to one and a half times the measured commit, so some kills come early, some in the middle
  // and some after the end. A commit of 4000 microseconds gives delays from 0 to 6000; the upper
  // bound is at least 200.
  std::uniform_int_distribution<long> delay(0, std::max<long>(span.count() * 3 / 2, 200));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int killed = 0, finished = 0, replayed = 0;
  // At most 300 rounds, fewer on a slow machine where the 90 seconds run out first.
  for (int round = 2; round < 302 && std::chrono::steady_clock::now() < deadline; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto texts = next_texts(round);
    pid_t pid = run_child(round);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // A child that finished before the signal still reports its normal exit, and then the commit
    // must have succeeded.
    if (WIFSIGNALED(status)) {
      ++killed;
    } else {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      ++finished;
    }

    for (int i = 0; i < kFiles; ++i) {
      auto got = read_file(dir_ / "pages" / ("p" + std::to_string(i) + ".md"));
      // Checked before recovery: old and new files may be mixed at this point, but each single
      // file must be complete.
      ASSERT_TRUE(got == current[i] || got == texts[i]) << "file " << i << " is neither old nor new";
    }
    auto db = open_workspace_db(db_path_);
    ASSERT_TRUE(db.has_value());
    // An intent still recorded here means the kill fell between recording it and clearing it, so
    // `recover` has work to do.
    if (scalar(*db, "SELECT count(*) FROM pending") != 0) ++replayed;
    auto recovered = recover(*db, root_);
    ASSERT_TRUE(recovered.has_value()) << error_text(recovered.error());
    ASSERT_FALSE(recovered->has_value()) << (*recovered)->reason;
    ASSERT_EQ(scalar(*db, "SELECT count(*) FROM pending"), 0);
    auto cached = cache_get(*db, "round");
    ASSERT_TRUE(cached.has_value() && cached->has_value());
    // The cache value decides which side the round ended on; it changes together with the clearing
    // of the intent.
    bool applied = **cached == std::to_string(round);
    ASSERT_TRUE(applied || **cached == std::to_string(last_round));
    for (int i = 0; i < kFiles; ++i) {
      auto got = read_file(dir_ / "pages" / ("p" + std::to_string(i) + ".md"));
      // After recovery no mixture is allowed: all ten files must agree with the cache value.
      ASSERT_EQ(got, applied ? texts[i] : current[i]) << "file " << i;
    }
    // A round killed before its intent was recorded leaves no trace, so the last applied texts
    // stay the reference for the next one.
    if (applied) {
      current = texts;
      last_round = round;
    }
  }
  RecordProperty("killed", killed);
  RecordProperty("replayed", replayed);
  std::printf("kill loop: %d killed, %d finished, %d replayed\n", killed, finished, replayed);
  EXPECT_GT(killed, 0);
  // Without at least one replay the loop would have passed while testing no recovery.
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace journal::testing
