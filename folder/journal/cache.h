#pragma once
// The device cache table: opaque keys and values of the web client's device-local records.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folder/journal/errors.h"
#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"

namespace journal {

inline constexpr std::size_t kMaxKeyBytes = 512;
inline constexpr std::size_t kMaxValueBytes = 134'217'728;
inline constexpr std::size_t kMaxKeysPerRead = 128;
inline constexpr std::size_t kReadBudgetBytes = 4'194'304;

// 1 to 512 bytes of UTF-8 without control characters (below U+0020, or U+007F to U+009F).
bool valid_cache_key(std::string_view key);

Result<std::optional<std::string>> cache_get(Database& db, std::string_view key);
// Values (or nulls) for a prefix of `keys`, in their order; the answer stops before the entry
// that would carry it past 4 MiB of values, except that the first entry is always returned.
Result<std::vector<std::optional<std::string>>> cache_get_many(Database& db, const std::vector<std::string>& keys);
// Every key that begins with `prefix`, compared exactly (no pattern characters).
Result<std::vector<std::string>> cache_keys(Database& db, std::string_view prefix);
// All changes or none.
Result<void> cache_store(Database& db, const std::vector<CacheChange>& changes);

// The sync of the write-ahead log that a commit left to its caller, to run once the workspace
// lock is let go: other commands then need not wait for the disk.
class LogSync {
 public:
  LogSync() = default;
  explicit LogSync(int fd) : fd_(fd) {}
  LogSync(LogSync&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogSync& operator=(LogSync&& other) noexcept;
  LogSync(const LogSync&) = delete;
  LogSync& operator=(const LogSync&) = delete;
  ~LogSync();
  // Flushes the log to disk: every commit written to it so far, this one and those before it.
  // Nothing to do when the commit was synced already.
  Status run();

 private:
  int fd_ = -1;
};

// `cache_store` whose commit leaves out the sync of the log, which the caller runs before it
// answers: the changes are kept on disk as durably, but the sync holds no lock.
Result<LogSync> cache_store_unsynced(Database& db, const std::vector<CacheChange>& changes);
// One upsert or delete; runs inside the caller's transaction when there is one.
Result<void> cache_write(Database& db, const CacheChange& change);

}  // namespace journal
