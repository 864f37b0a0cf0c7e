/*
 * Reads, lists and changes the rows of the cache table, and lets a store hand the sync of its log
 * to the caller. Reads, listings and changes all put their keys through valid_cache_key, and both
 * kinds of store go through cache_write inside one transaction. cache_store_unsynced commits first
 * and returns a LogSync that owns a descriptor of the log; until its run succeeds, a power cut can
 * still take the commit back.
 */
#include "folder/journal/cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "folder/fault.h"
#include "folder/journal/db.h"
#include "folder/journal/text.h"

namespace journal {

bool valid_cache_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  // Malformed UTF-8 fails as well as controls: U+0085 is refused, U+00A0 passes, and an overlong
  // NUL or a surrogate is refused.
  return each_code_point(key, [](char32_t cp) { return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F); });
}

Result<std::optional<std::string>> cache_get(Database& db, std::string_view key) {
  if (!valid_cache_key(key)) return std::unexpected(bad_path());
  auto stmt = db.cached("SELECT value FROM cache WHERE key=?1");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  (*stmt)->bind(1, key);
  auto row = (*stmt)->step();
  if (!row) return std::unexpected(storage_error(row.error()));
  // A key without a row is an empty optional, not an error.
  if (!*row) return std::optional<std::string>();
  return (*stmt)->optional_text(0);
}

Result<std::vector<std::optional<std::string>>> cache_get_many(Database& db, const std::vector<std::string>& keys) {
  if (keys.size() > kMaxKeysPerRead) return std::unexpected(too_large());
  std::vector<std::optional<std::string>> out;
  out.reserve(keys.size());
  std::size_t total = 0;
  for (const auto& key : keys) {
    auto value = cache_get(db, key);
    if (!value) return std::unexpected(value.error());
    if (*value) total += (*value)->size();
    // The value that passes the budget is dropped, so a caller asks again from the key at the
    // answer's size. Values of 3, 3 and 1 MiB give one entry, as the second makes 6 MiB; 1 and 3
    // MiB give both. After a first value of 5 MiB even a missing key ends the loop.
    if (total > kReadBudgetBytes && !out.empty()) break;
    out.push_back(std::move(*value));
  }
  return out;
}

Result<std::vector<std::string>> cache_keys(Database& db, std::string_view prefix) {
  if (!valid_cache_key(prefix)) return std::unexpected(bad_path());
  // LIKE would take % and _ in the prefix as wildcards and ignore ASCII case. The rows come in no
  // promised order.
  auto stmt = db.prepare("SELECT key FROM cache WHERE substr(key, 1, length(?1)) = ?1");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, prefix);
  std::vector<std::string> keys;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) break;
    keys.emplace_back(stmt->text(0));
  }
  return keys;
}

Result<void> cache_write(Database& db, const CacheChange& change) {
  if (!valid_cache_key(change.key)) return std::unexpected(bad_path());
  // No value means delete; deleting a key that has no row succeeds.
  if (!change.value) {
    auto stmt = db.cached("DELETE FROM cache WHERE key=?1");
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    (*stmt)->bind(1, change.key);
    if (auto done = (*stmt)->run(); !done) return std::unexpected(storage_error(done.error()));
    return {};
  }
  if (change.value->size() > kMaxValueBytes) return std::unexpected(too_large());
  auto stmt = db.cached(
      "INSERT INTO cache(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  (*stmt)->bind(1, change.key).bind(2, *change.value);
  if (auto done = (*stmt)->run(); !done) return std::unexpected(storage_error(done.error()));
  return {};
}

Result<void> cache_store(Database& db, const std::vector<CacheChange>& changes) {
  return detail::in_transaction(db, "BEGIN DEFERRED", [&]() -> Result<void> {
    for (const auto& change : changes) {
      if (auto done = cache_write(db, change); !done) return done;
    }
    return {};
  });
}

LogSync& LogSync::operator=(LogSync&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogSync::~LogSync() {
  if (fd_ >= 0) ::close(fd_);
}

Status LogSync::run() {
  if (fd_ < 0) return {};
  fault::hit("journal.log_sync");
  // Any descriptor of the file flushes all of its data written so far.
  if (::fdatasync(fd_) != 0) return std::unexpected(FolderError::storage(SQLITE_IOERR_FSYNC, std::strerror(errno)));
  return {};
}

Result<LogSync> cache_store_unsynced(Database& db, const std::vector<CacheChange>& changes) {
  // A connection's first store keeps its sync: SQLite's first sync of a new log also syncs the
  // folder, so that the log's name is on disk before anything relies on its content.
  const char* log = db.log_synced() ? sqlite3_filename_wal(sqlite3_db_filename(db.handle(), "main")) : nullptr;
  const int fd = log && *log ? ::open(log, O_RDONLY | O_CLOEXEC) : -1;
  // The flag is set only after a store succeeds, so a failed first store leaves the next one
  // synced too.
  if (fd < 0) {
    if (auto done = cache_store(db, changes); !done) return std::unexpected(done.error());
    db.set_log_synced();
    return LogSync();
  }
  // From here the descriptor is owned, so each early return closes it.
  LogSync sync(fd);
  // A commit in WAL mode with synchronous=NORMAL leaves the file consistent and writes the log,
  // only without the sync; the connection's setting is restored whatever the outcome.
  if (auto set = db.exec_batch("PRAGMA synchronous=NORMAL"); !set) return std::unexpected(storage_error(set.error()));
  auto stored = cache_store(db, changes);
  // SQLite does not change this setting inside a transaction, so it waits until cache_store has
  // ended its own, and comes before the outcome is looked at.
  auto reset = db.exec_batch("PRAGMA synchronous=FULL");
  if (!stored) return std::unexpected(stored.error());
  if (!reset) return std::unexpected(storage_error(reset.error()));
  return sync;
}

}  // namespace journal
