#include "folder/journal/db.h"

#include <cstdint>

namespace journal {
namespace {

constexpr const char* kSettings =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "PRAGMA foreign_keys=ON;"
    "PRAGMA trusted_schema=OFF;"
    "PRAGMA secure_delete=ON;";

constexpr const char* kStep1 =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE grants(id TEXT PRIMARY KEY, root TEXT NOT NULL, used INTEGER NOT NULL);"
    "CREATE TABLE cache(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE pending(vault TEXT PRIMARY KEY, op TEXT NOT NULL UNIQUE, body TEXT NOT NULL);"
    "CREATE TABLE history(id INTEGER PRIMARY KEY, vault TEXT NOT NULL, path TEXT NOT NULL,"
    " at INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE INDEX history_page ON history(vault, path, id DESC);"
    "PRAGMA user_version=1;"
    "COMMIT;";

constexpr const char* kStep2 =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE roots(vault TEXT PRIMARY KEY, identity TEXT NOT NULL);"
    "PRAGMA user_version=2;"
    "COMMIT;";

// The one-row intents of the earlier form become a head row plus one row per write and per
// cache edit. An intent without writes (or without a readable body) has nothing to replay and
// could not satisfy `files > 0`; it is dropped rather than failing every start.
constexpr const char* kStep3 =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE pending RENAME TO pending_v2;"
    "CREATE TABLE pending(vault TEXT PRIMARY KEY, op TEXT NOT NULL UNIQUE,"
    " files INTEGER NOT NULL CHECK(files > 0), edits INTEGER NOT NULL CHECK(edits >= 0));"
    "CREATE TABLE pending_files(vault TEXT NOT NULL REFERENCES pending(vault) ON DELETE CASCADE,"
    " ordinal INTEGER NOT NULL, path TEXT NOT NULL, expected TEXT, body TEXT,"
    " PRIMARY KEY(vault, ordinal)) WITHOUT ROWID;"
    "CREATE TABLE pending_edits(vault TEXT NOT NULL REFERENCES pending(vault) ON DELETE CASCADE,"
    " ordinal INTEGER NOT NULL, key TEXT NOT NULL, value TEXT,"
    " PRIMARY KEY(vault, ordinal)) WITHOUT ROWID;"
    "DELETE FROM pending_v2 WHERE"
    " COALESCE(CASE WHEN json_valid(body) THEN json_array_length(body,'$.writes') END, 0) = 0;"
    "INSERT INTO pending(vault, op, files, edits)"
    " SELECT vault, op, json_array_length(body,'$.writes'), COALESCE(json_array_length(body,'$.cache'), 0)"
    " FROM pending_v2;"
    "INSERT INTO pending_files(vault, ordinal, path, expected, body)"
    " SELECT p.vault, w.key, w.value->>'path', w.value->>'expected', w.value->>'text'"
    " FROM pending_v2 AS p, json_each(p.body,'$.writes') AS w;"
    "INSERT INTO pending_edits(vault, ordinal, key, value)"
    " SELECT p.vault, c.key, c.value->>'key', c.value->>'value'"
    " FROM pending_v2 AS p, json_each(p.body,'$.cache') AS c;"
    "DROP TABLE pending_v2;"
    "PRAGMA user_version=3;"
    "COMMIT;";

Result<std::int64_t> user_version(Database& db) {
  auto stmt = db.prepare("PRAGMA main.user_version");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(storage_error(row.error()));
  if (!*row) return std::unexpected(storage_error(SqlError{SQLITE_ERROR, "no user_version"}));
  return stmt->integer(0);
}

}  // namespace

Result<Database> open_workspace_db(const std::string& path) {
  auto opened = Database::open(path);
  if (!opened) return std::unexpected(storage_error(opened.error()));
  Database db = std::move(*opened);
  if (int rc = sqlite3_busy_timeout(db.handle(), 5000); rc != SQLITE_OK) {
    return std::unexpected(storage_error(db.last_error()));
  }
  // The version is read before the settings: switching a newer file to WAL would already
  // rewrite its header, and a refused file must stay exactly as it was.
  auto version = user_version(db);
  if (!version) return std::unexpected(version.error());
  auto v = static_cast<std::uint32_t>(*version);
  if (v > static_cast<std::uint32_t>(kSchemaVersion)) return std::unexpected(unsupported());
  if (auto set = db.exec_batch(kSettings); !set) return std::unexpected(storage_error(set.error()));
  // A store's answer does not wait for the log's copy into the file (see `files::copy_log_after`).
  db.defer_log_copies();
  const char* steps[] = {kStep1, kStep2, kStep3};
  for (std::uint32_t step = v; step < static_cast<std::uint32_t>(kSchemaVersion); ++step) {
    if (auto done = db.exec_batch(steps[step]); !done) {
      if (db.in_transaction()) (void)db.exec_batch("ROLLBACK");
      return std::unexpected(storage_error(done.error()));
    }
  }
  return db;
}

}  // namespace journal
