#pragma once
// Recent versions of pages, per folder and path.
#include <string_view>
#include <vector>

#include "folder/journal/errors.h"
#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"

namespace journal {

inline constexpr std::int64_t kHistoryKeep = 100;
inline constexpr std::int64_t kHistoryListRows = 60;
inline constexpr std::size_t kHistoryListBytes = 33'554'432;
inline constexpr std::size_t kMaxTextBytes = 16'777'216;

// Newest first: at most 60 rows, and no row that would carry the bodies past 32 MiB.
Result<std::vector<HistoryEntry>> history_list(Database& db, std::string_view vault, std::string_view path);
// Stores `text` as the newest version of a page unless it already is, keeping 100 per page.
Status remember(Database& db, std::string_view vault, std::string_view path, std::string_view text);

namespace detail {
// The statements shared with the commit and the archive: one inserted version, and trimming a
// page to its newest 100. Both run inside the caller's transaction.
Status insert_history(Database& db, std::string_view vault, std::string_view path, std::string_view body);
Status trim_history(Database& db, std::string_view vault, std::string_view path);
}  // namespace detail

}  // namespace journal
