#pragma once
// The device database `workspace.sqlite3`: opening with the connection settings, the schema
// versions and their migrations, and the transaction rules every journal operation follows.
#include <expected>
#include <string>

#include "folder/journal/errors.h"
#include "folder/journal/sqlite.h"

namespace journal {

inline constexpr int kSchemaVersion = 3;

// Opens or creates the database at `path` and brings it to the current schema. A file written
// by a newer program fails with `unsupported` and is left as it was; every SQLite failure is
// `storage`.
Result<Database> open_workspace_db(const std::string& path);

// Current time as integer milliseconds since 1970, from SQLite's clock, for use inside SQL.
inline constexpr const char* kNowMs =
    "(CAST(strftime('%s','now') AS INTEGER)*1000 + CAST(substr(strftime('%f','now'),4) AS INTEGER))";

namespace detail {

// Ends a transaction: COMMIT on success (rolling back when the COMMIT fails and the connection
// is still inside the transaction), ROLLBACK on failure when still inside one. The first failure
// is the one reported.
template <class T>
Result<T> finish(Database& db, Result<T> result) {
  if (!result) {
    if (db.in_transaction()) (void)db.exec_batch("ROLLBACK");
    return result;
  }
  if (auto done = db.exec_batch("COMMIT"); !done) {
    if (db.in_transaction()) (void)db.exec_batch("ROLLBACK");
    return std::unexpected(storage_error(done.error()));
  }
  return result;
}

// Runs `body` inside a transaction opened with `begin` ("BEGIN IMMEDIATE" or "BEGIN DEFERRED").
template <class F>
auto in_transaction(Database& db, const char* begin, F&& body) -> decltype(body()) {
  if (auto started = db.exec_batch(begin); !started) return std::unexpected(storage_error(started.error()));
  return finish(db, body());
}

}  // namespace detail
}  // namespace journal
