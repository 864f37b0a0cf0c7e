/*
 * Wraps SQLite connections and prepared statements so that failures come back as SqlResult values
 * holding a code and message. A Database keeps its connection, statement cache and log state in
 * one heap-allocated Impl, and most of its calls report "closed" once that is gone. Statements are
 * bound, stepped and read; a bind failure is held back until step() returns it. cached() leases an
 * entry by marking it busy, and destroying the lease resets the statement and frees the entry, so
 * leases must end before the Database is closed.
 */
#include "folder/journal/sqlite.h"

#include <algorithm>
#include <cctype>

namespace journal {
namespace {

SqlError error_of(sqlite3* db, int code) {
  SqlError e;
  e.code = code;
  // The connection's message describes its latest failed call, so it is copied here before another
  // call can replace it.
  e.message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return e;
}

// Whitespace and SQL comments only: what may follow the one statement of a prepared text.
bool only_blank(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (rest.substr(i, 2) == "--") {
      auto end = rest.find('\n', i);
      // A line comment may end with the text instead of a newline; an unclosed block comment is
      // rejected below.
      i = end == std::string_view::npos ? rest.size() : end + 1;
    } else if (rest.substr(i, 2) == "/*") {
      auto end = rest.find("*/", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    // Leaves the source with a null handle, so its destructor won't finalize the statement a
    // second time.
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
    bind_failed_ = std::exchange(other.bind_failed_, false);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go away once this
  // returns.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  // Only the first failure is kept: if binds 1 and 3 both fail, step() reports bind 1.
  if (rc != SQLITE_OK && !bind_failed_) {
    bind_failed_ = true;
    bind_error_ = error_of(sqlite3_db_handle(stmt_), rc);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && !bind_failed_) {
    bind_failed_ = true;
    bind_error_ = error_of(sqlite3_db_handle(stmt_), rc);
  }
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && !bind_failed_) {
    bind_failed_ = true;
    bind_error_ = error_of(sqlite3_db_handle(stmt_), rc);
  }
  return *this;
}

// True means a row is ready to read, false that the statement has finished. After a failed bind
// nothing executes until reset() clears the error.
SqlResult<bool> Statement::step() {
  if (bind_failed_) return std::unexpected(bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
}

SqlResult<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// The view points into SQLite's memory and is valid only until the next step, reset or type
// conversion of that column. NULL reads as empty text; optional_text() tells the two apart.
std::string_view Statement::text(int column) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return {};
  // The length is asked for after the text, since fetching the text may convert the value and
  // change its byte count.
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return std::string(text(column));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bound values, so they are cleared separately to stop them reaching the
  // next user of a cached statement.
  sqlite3_clear_bindings(stmt_);
  bind_failed_ = false;
  bind_error_ = {};
}

CachedStatement::~CachedStatement() {
  if (stmt_) stmt_->reset();
  if (busy_) *busy_ = false;
}

struct Database::Impl {
  sqlite3* db = nullptr;
  struct Entry {
    std::string sql;
    Statement stmt;
    bool busy = false;
  };
  // Most recently used first. A list keeps entries in place while a lease points at them.
  std::list<Entry> cache;
  bool log_synced = false;
  // Log size in pages as of the last commit the hook saw, or zero after copy_log().
  int log_pages = 0;
  ~Impl() {
    // Finalizes the cached statements first; sqlite3_close_v2 would otherwise put off the real
    // close until they were gone.
    cache.clear();
    if (db) sqlite3_close_v2(db);
  }
};

SqlResult<Database> Database::open(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    SqlError e = error_of(raw, rc);
    // SQLite can hand back a connection even when opening fails, and it must still be closed,
    // after its message has been read.
    if (raw) sqlite3_close_v2(raw);
    return std::unexpected(e);
  }
  Database d;
  d.impl_ = std::make_unique<Impl>();
  d.impl_->db = raw;
  return d;
}

Database::Database() = default;
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

sqlite3* Database::handle() const { return impl_ ? impl_->db : nullptr; }

void Database::close() { impl_.reset(); }

SqlError Database::last_error() const {
  if (!handle()) return SqlError{SQLITE_MISUSE, "closed"};
  return error_of(handle(), sqlite3_errcode(handle()));
}

bool Database::log_synced() const { return impl_ && impl_->log_synced; }

void Database::set_log_synced() {
  if (impl_) impl_->log_synced = true;
}

void Database::defer_log_copies() {
  if (!impl_) return;
  // The hook takes the place of the automatic checkpoint's own.
  sqlite3_wal_hook(
      impl_->db,
      [](void* impl, sqlite3*, const char*, int pages) {
        // The hook holds the Impl's address, which stays the same when the Database is moved.
        // Returning anything but SQLITE_OK would make the committing statement report an error.
        static_cast<Impl*>(impl)->log_pages = pages;
        return SQLITE_OK;
      },
      impl_.get());
}

bool Database::log_copy_due() const { return impl_ && impl_->log_pages >= kLogCopyPages; }

SqlResult<void> Database::copy_log() {
  if (!handle()) return std::unexpected(SqlError{SQLITE_MISUSE, "closed"});
  // Cleared before the attempt, so after a failure log_copy_due() stays false until another commit
  // reports the log's size.
  impl_->log_pages = 0;
  // A passive checkpoint copies what it can without waiting for readers or writers, so OK doesn't
  // mean the whole log was copied.
  int rc = sqlite3_wal_checkpoint_v2(handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(handle(), rc));
  return {};
}

bool Database::in_transaction() const { return handle() && sqlite3_get_autocommit(handle()) == 0; }

SqlResult<void> Database::exec_batch(const char* sql) {
  if (!handle()) return std::unexpected(SqlError{SQLITE_MISUSE, "closed"});
  char* message = nullptr;
  // Runs the statements in turn and stops at the first error. Earlier ones keep their effect
  // unless the text opened a transaction.
  int rc = sqlite3_exec(handle(), sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  SqlError e;
  e.code = rc;
  e.message = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return std::unexpected(e);
}

SqlResult<Statement> Database::prepare(std::string_view sql) {
  if (!handle()) return std::unexpected(SqlError{SQLITE_MISUSE, "closed"});
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_of(handle(), rc));
  // Takes ownership before the checks below, so an early return finalizes the handle.
  Statement stmt(raw);
  // SQLite reports success with a null handle when the text holds only blanks or comments.
  if (!raw) return std::unexpected(SqlError{SQLITE_MISUSE, "empty statement"});
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (!only_blank(rest)) return std::unexpected(SqlError{SQLITE_MISUSE, "more than one statement"});
  return stmt;
}

SqlResult<CachedStatement> Database::cached(std::string_view sql) {
  if (!handle()) return std::unexpected(SqlError{SQLITE_MISUSE, "closed"});
  auto& cache = impl_->cache;
  // A busy entry is passed over, so leasing the same SQL twice at once compiles a second copy.
  auto it = std::find_if(cache.begin(), cache.end(), [&](const Impl::Entry& e) { return e.sql == sql && !e.busy; });
  if (it == cache.end()) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    // Drop the least recently used idle entry to stay within the cache size.
    if (cache.size() >= kStatementCacheSize) {
      // Walks from the least recently used end. If every entry is leased nothing is dropped and
      // the cache grows past its limit.
      for (auto victim = cache.end(); victim != cache.begin();) {
        --victim;
        if (!victim->busy) {
          cache.erase(victim);
          break;
        }
      }
    }
    cache.push_front(Impl::Entry{std::string(sql), std::move(*stmt), false});
    it = cache.begin();
  } else if (it != cache.begin()) {
    // Splicing relinks the node without moving it, so addresses held by other leases stay valid.
    cache.splice(cache.begin(), cache, it);
    it = cache.begin();
  }
  it->busy = true;
  return CachedStatement(&it->stmt, &it->busy);
}

}  // namespace journal
