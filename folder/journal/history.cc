/*
 * Keeps earlier texts of pages in the `history` table, by folder and path, with the row id giving
 * their age. `remember` is the checked way in: it validates path and text, then inserts and trims
 * in one transaction. The two `detail` functions check neither path nor text and open no
 * transaction, so their callers must have done both. `history_list` reads back within a row limit
 * and a byte limit.
 */
#include "folder/journal/history.h"

#include <string>

#include "folder/journal/db.h"
#include "folder/storage/policy.h"

namespace journal {

namespace detail {

// Adds a row even when the newest version has the same text; that comparison is made in
// `remember`.
Status insert_history(Database& db, std::string_view vault, std::string_view path, std::string_view body) {
  static const std::string sql =
      std::string("INSERT INTO history(vault, path, at, body) VALUES(?1, ?2, ") + kNowMs + ", ?3)";
  auto stmt = db.cached(sql);
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  (*stmt)->bind(1, vault).bind(2, path).bind(3, body);
  if (auto done = (*stmt)->run(); !done) return std::unexpected(storage_error(done.error()));
  return {};
}

// Age goes by id, because timestamps can tie or run backwards when the clock is set. With 101 rows
// the inner query names the newest 100 and one row is deleted.
Status trim_history(Database& db, std::string_view vault, std::string_view path) {
  auto stmt = db.cached(
      "DELETE FROM history WHERE vault=?1 AND path=?2 AND id NOT IN"
      " (SELECT id FROM history WHERE vault=?1 AND path=?2 ORDER BY id DESC LIMIT ?3)");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  (*stmt)->bind(1, vault).bind(2, path).bind(3, kHistoryKeep);
  if (auto done = (*stmt)->run(); !done) return std::unexpected(storage_error(done.error()));
  return {};
}

}  // namespace detail

Result<std::vector<HistoryEntry>> history_list(Database& db, std::string_view vault, std::string_view path) {
  // Listing also accepts `.quillfen/project.json`, which `remember` refuses, since archived side
  // files have history too.
  if (!storage::metadata_kind(path)) return std::unexpected(bad_path());
  auto stmt = db.prepare(
      "SELECT id, path, at, body FROM history WHERE vault=?1 AND path=?2 ORDER BY id DESC LIMIT ?3");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, vault).bind(2, path).bind(3, kHistoryListRows);
  std::vector<HistoryEntry> out;
  std::size_t total = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) break;
    auto body = stmt->text(3);
    total += body.size();
    // The listing ends at the first row that would cross the limit, even if an older, smaller one
    // would still fit. A total of exactly the limit passes.
    if (total > kHistoryListBytes) break;
    out.push_back(HistoryEntry{stmt->integer(0), std::string(stmt->text(1)), stmt->integer(2), std::string(body)});
  }
  return out;
}

Status remember(Database& db, std::string_view vault, std::string_view path, std::string_view text) {
  if (!storage::valid_relative_path(path)) return std::unexpected(bad_path());
  if (!storage::is_text_path(path)) return std::unexpected(unsupported());
  if (text.find('\0') != std::string_view::npos) return std::unexpected(unsupported());
  if (text.size() > kMaxTextBytes) return std::unexpected(too_large());
  return detail::in_transaction(db, "BEGIN DEFERRED", [&]() -> Status {
    // On a page without history the inner query gives NULL. `IS NOT` is then true and the first
    // version goes in, where `<>` would give NULL and insert nothing.
    static const std::string sql = std::string("INSERT INTO history(vault, path, at, body) SELECT ?1, ?2, ") +
                                   kNowMs +
                                   ", ?3 WHERE (SELECT body FROM history WHERE vault=?1 AND path=?2"
                                   " ORDER BY id DESC LIMIT 1) IS NOT ?3";
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    stmt->bind(1, vault).bind(2, path).bind(3, text);
    if (auto done = stmt->run(); !done) return std::unexpected(storage_error(done.error()));
    return detail::trim_history(db, vault, path);
  });
}

}  // namespace journal
