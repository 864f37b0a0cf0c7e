#pragma once
// The device cache table: opaque keys and values of the web client's device-local records.
#include <optional>
#include <string>
#include <string_view>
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
// One upsert or delete; runs inside the caller's transaction when there is one.
Result<void> cache_write(Database& db, const CacheChange& change);

}  // namespace journal
