/*
 * Tests how open_workspace_db treats a new file, files of schema versions 1 and 2, a current file,
 * refused versions and unreadable input. Older files are made by build through the plain SQLite
 * API, so the migration starts from a schema that db.cc had no part in. Results are then read back
 * through SQL, often flattened with group_concat so that one string comparison covers several
 * rows. The last two tests check the one-statement rule of prepare and the timestamps that SQL
 * writes.
 */
#include <sqlite3.h>

#include <chrono>

#include "folder/journal/test_support.h"

namespace journal::testing {
namespace {

// A separate copy of the version 1 schema, so editing kStep1 does not change the file the
// migration tests start from. It has no BEGIN or COMMIT because build runs it on a fresh file in
// autocommit mode.
constexpr const char* kVersion1 =
    "CREATE TABLE grants(id TEXT PRIMARY KEY, root TEXT NOT NULL, used INTEGER NOT NULL);"
    "CREATE TABLE cache(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE pending(vault TEXT PRIMARY KEY, op TEXT NOT NULL UNIQUE, body TEXT NOT NULL);"
    "CREATE TABLE history(id INTEGER PRIMARY KEY, vault TEXT NOT NULL, path TEXT NOT NULL,"
    " at INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE INDEX history_page ON history(vault, path, id DESC);"
    "PRAGMA user_version=1;";

// Builds a file with plain SQLite, outside the code under test.
void build(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message belongs to SQLite and must be copied before sqlite3_free. The result code is
  // asserted last because a failing ASSERT returns at once and would skip both the free and the
  // close.
  std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Uses the same epoch and unit as kNowMs, so the two values can be compared directly.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class DatabaseTest : public TempDir {};

TEST_F(DatabaseTest, NewFileEndsAtCurrentVersionWithItsSettings) {
  auto db = open_db();
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
  EXPECT_EQ(scalar_text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema"
                            " WHERE type='table' ORDER BY name)"),
            "cache,grants,history,pending,pending_edits,pending_files,roots");
  // SQLite keeps the text of the CREATE statement, so this comparison also fixes the column order
  // and the descending id.
  EXPECT_EQ(scalar_text(db, "SELECT sql FROM sqlite_schema WHERE name='history_page'"),
            "CREATE INDEX history_page ON history(vault, path, id DESC)");
  EXPECT_EQ(scalar_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(db, "PRAGMA synchronous"), 2);
  EXPECT_EQ(scalar(db, "PRAGMA secure_delete"), 1);
  EXPECT_EQ(scalar(db, "PRAGMA trusted_schema"), 0);

  // The cascade runs: deleting the head removes its file and edit rows.
  exec(db,
       "INSERT INTO pending VALUES('v', 'op', 1, 1);"
       "INSERT INTO pending_files VALUES('v', 0, 'a.md', NULL, 'x');"
       "INSERT INTO pending_edits VALUES('v', 0, 'k', NULL);"
       "DELETE FROM pending;");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM pending_files"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM pending_edits"), 0);
}

// Version 1 makes the loop start at steps[1], so steps 2 and 3 both run. v1 has no cache array,
// and COALESCE turns the resulting NULL length into 0 edits. v2 has one write and two edits. v3
// has no writes and is deleted before the copy, as its head row would break the files > 0 check.
TEST_F(DatabaseTest, VersionOneIntentsBecomeRowsPerWriteAndEdit) {
  build(db_path_, std::string(kVersion1) +
                      R"(INSERT INTO pending VALUES('v1', 'op-1',
                           '{"writes":[{"path":"a.md","expected":null,"text":"new"},
                                       {"path":"b.md","expected":"h@id","text":null}]}');
                         INSERT INTO pending VALUES('v2', 'op-2',
                           '{"writes":[{"path":"c.md","expected":"h","text":"t"}],
                             "cache":[{"key":"k1","value":"{}"},{"key":"k2","value":null}]}');
                         INSERT INTO pending VALUES('v3', 'op-3', '{"writes":[],"cache":[]}');
                         INSERT INTO cache VALUES('kept', 'value');)");
  auto db = open_db();
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
  // Step 2 only creates the table; no binding is derived from the old intents.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM roots"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE name='pending_v2'"), 0);
  EXPECT_EQ(scalar_text(db, "SELECT group_concat(vault || ':' || op || ':' || files || ':' || edits, ' ')"
                            " FROM (SELECT * FROM pending ORDER BY vault)"),
            "v1:op-1:2:0 v2:op-2:1:2");
  // Ordinals are the array indexes from json_each, so "v10a.md" reads as vault v1, ordinal 0, path
  // a.md. A JSON null comes through ->> as SQL NULL, which ifnull makes visible here.
  EXPECT_EQ(scalar_text(db, "SELECT group_concat(vault || ordinal || path || '|' || ifnull(expected, 'NULL') ||"
                            " '|' || ifnull(body, 'NULL'), ' ') FROM (SELECT * FROM pending_files"
                            " ORDER BY vault, ordinal)"),
            "v10a.md|NULL|new v11b.md|h@id|NULL v20c.md|h|t");
  EXPECT_EQ(scalar_text(db, "SELECT group_concat(ordinal || key || '=' || ifnull(value, 'NULL'), ' ')"
                            " FROM (SELECT * FROM pending_edits ORDER BY ordinal)"),
            "0k1={} 1k2=NULL");
  EXPECT_EQ(scalar_text(db, "SELECT value FROM cache WHERE key='kept'"), "value");
}

TEST_F(DatabaseTest, VersionTwoGetsOnlyTheLastStepAndVersionThreeNone) {
  build(db_path_, std::string(kVersion1) +
                      "CREATE TABLE roots(vault TEXT PRIMARY KEY, identity TEXT NOT NULL);"
                      "INSERT INTO roots VALUES('v', '1:2:3');"
                      "INSERT INTO history(vault, path, at, body) VALUES('v', 'a.md', 5, 'old');"
                      "PRAGMA user_version=2;");
  {
    // The inner block ends this connection's lifetime before the file is opened a second time, now
    // at version 3.
    auto db = open_db();
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
    EXPECT_EQ(scalar_text(db, "SELECT identity FROM roots"), "1:2:3");
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM history"), 1);
    exec(db, "INSERT INTO pending VALUES('v', 'op', 1, 0); INSERT INTO pending_files VALUES('v', 0, 'a.md', NULL, 'x');");
  }
  // A current file is opened as it is: the recorded intent survives untouched.
  auto db = open_db();
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM pending_files"), 1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE type='table'"), 7);
}

// Version 4 is simply above 3. Version -1 becomes 4294967295 in the cast to uint32_t, so it is
// refused by the same comparison instead of being used as a step index.
TEST_F(DatabaseTest, NewerSchemaIsRefusedAndLeftUnchanged) {
  for (const char* version : {"4", "-1"}) {
    SCOPED_TRACE(version);
    // Without the removal, CREATE TABLE t would fail in the second round on the file left by the
    // first.
    fs::remove(db_path_);
    build(db_path_, std::string("CREATE TABLE t(x); INSERT INTO t VALUES(1); PRAGMA user_version=") + version + ";");
    std::string before = read_file(db_path_);
    auto db = open_workspace_db(db_path_);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(error_text(db.error()), "unsupported");
    EXPECT_EQ(read_file(db_path_), before);
    // A -wal file here would mean the settings had been applied before the version check.
    EXPECT_FALSE(fs::exists(db_path_ + "-wal"));
  }
}

// SQLite creates a missing file but not a missing folder. The second case has a file whose header
// is not SQLite's, which shows up when the database is first read.
TEST_F(DatabaseTest, FailuresAreStorage) {
  auto missing = open_workspace_db((base_ / "no-such-folder" / "workspace.sqlite3").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(error_text(missing.error()), "storage");

  write_file(db_path_, std::string(4096, 'x'));
  auto garbage = open_workspace_db(db_path_);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(error_text(garbage.error()), "storage");
}

// SQLite itself compiles just the first statement and reports success for empty text, so both
// refusals have to come from prepare.
TEST_F(DatabaseTest, PreparedTextHoldsOneStatement) {
  auto db = open_db();
  EXPECT_TRUE(db.prepare("SELECT 1 -- trailing comment\n").has_value());
  EXPECT_FALSE(db.prepare("SELECT 1; SELECT 2").has_value());
  EXPECT_FALSE(db.prepare("").has_value());
}

// The typeof check matters because the column type INTEGER alone would still accept a fractional
// or text value. In kNowMs, seconds such as "07.042" give the substring "042", hence 42 ms.
// bind_root does not look at the disk, so a made-up identity is enough.
TEST_F(DatabaseTest, StoredTimesAreIntegerMillisecondsFromNow) {
  auto db = open_db();
  ASSERT_TRUE(remember(db, "v", "a.md", "text").has_value());
  storage::FolderRoot root{dir_.string(), "id", "1:2:3", {}};
  ASSERT_TRUE(bind_root(db, root).has_value());
  for (const char* sql : {"SELECT at FROM history", "SELECT used FROM grants"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(scalar_text(db, std::string("SELECT typeof((") + sql + "))"), "integer");
    EXPECT_NEAR(static_cast<double>(scalar(db, sql)), static_cast<double>(now_ms()), 5000.0);
  }
}

}  // namespace
}  // namespace journal::testing
