#pragma once
// A thin owner of one SQLite connection: prepared statements that must hold exactly one SQL
// statement, a small cache of statements reused in bulk loops, batches for the schema, and the
// transaction state. SQLite failures come back as `SqlError`; the journal turns them into the
// folder store's `storage` error.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace journal {

struct SqlError {
  int code = SQLITE_ERROR;
  std::string message;
};

template <class T>
using SqlResult = std::expected<T, SqlError>;

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as `?1`, `?2`, ... in the statement text.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_optional(int index, const std::optional<std::string>& text);
  Statement& bind_null(int index);

  // True when a row is ready, false when the statement is done.
  SqlResult<bool> step();
  // Runs a statement that returns no rows (or whose rows are not wanted).
  SqlResult<void> run();

  bool is_null(int column) const;
  std::int64_t integer(int column) const;
  std::string_view text(int column) const;
  std::optional<std::string> optional_text(int column) const;

  void reset();
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  SqlError bind_error_;
  bool bind_failed_ = false;
};

class Database;

// A statement borrowed from the connection's cache; it is reset and its bindings cleared when
// the lease ends, so the next borrower starts clean.
class CachedStatement {
 public:
  CachedStatement(Statement* stmt, bool* busy) : stmt_(stmt), busy_(busy) {}
  CachedStatement(CachedStatement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), busy_(std::exchange(other.busy_, nullptr)) {}
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();
  Statement& operator*() { return *stmt_; }
  Statement* operator->() { return stmt_; }

 private:
  Statement* stmt_;
  bool* busy_;
};

class Database {
 public:
  static constexpr std::size_t kStatementCacheSize = 16;
  static constexpr int kLogCopyPages = 1000;

  // Opens read-write, creating the file if missing, with URI names and without SQLite's own
  // connection mutex: the caller serialises every use.
  static SqlResult<Database> open(const std::string& path);

  Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* handle() const;
  explicit operator bool() const { return handle() != nullptr; }

  // Runs a batch of statements (schema and settings only; never outside text).
  SqlResult<void> exec_batch(const char* sql);
  // Prepares text holding exactly one statement; a second statement in the text fails.
  SqlResult<Statement> prepare(std::string_view sql);
  // Like `prepare`, from the cache of recently used statements.
  SqlResult<CachedStatement> cached(std::string_view sql);

  bool in_transaction() const;
  SqlError last_error() const;
  // Whether a commit of this connection has synced its write-ahead log: SQLite's first sync of
  // the log also syncs the folder, which makes the log's name durable.
  bool log_synced() const;
  void set_log_synced();
  // From here on a commit no longer copies the write-ahead log into the database file itself
  // (SQLite's automatic checkpoint): it notes the log's length, and `copy_log` makes the copy.
  void defer_log_copies();
  // Whether the log has grown to the length at which SQLite would have copied it (1,000 pages).
  bool log_copy_due() const;
  // Copies the log into the database file as far as no reader holds it back, syncing both.
  SqlResult<void> copy_log();
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace journal
