/*
 * Keeps two records per folder: roots ties an identifier to the directory identity it first had,
 * while grants holds the path and the last use. bind_root checks the first before it writes the
 * second, and open_grant passes through it after reopening the stored path. Forgetting a folder
 * touches grants alone, so the identity check still applies when it is opened again.
 */
#include "folder/journal/grants.h"

#include <string>

#include "folder/journal/db.h"
#include "folder/journal/text.h"
#include "folder/storage/utf8.h"

namespace journal {
Status bind_root(Database& db, const storage::FolderRoot& root) {
  if (!storage::valid_utf8(root.path)) return std::unexpected(bad_path());
  {
    // The first identity wins: with 1:2:3 stored, a later 4:5:6 inserts nothing, the SELECT below
    // returns 1:2:3, and the mismatch returns before grants is written.
    auto stmt = db.prepare("INSERT INTO roots(vault, identity) VALUES(?1, ?2) ON CONFLICT(vault) DO NOTHING");
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    stmt->bind(1, root.id).bind(2, root.identity);
    if (auto done = stmt->run(); !done) return std::unexpected(storage_error(done.error()));
  }
  {
    auto stmt = db.prepare("SELECT identity FROM roots WHERE vault=?1");
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    stmt->bind(1, root.id);
    auto row = stmt->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) return std::unexpected(storage_error(SqlError{SQLITE_ERROR, "root binding vanished"}));
    if (stmt->text(0) != root.identity) return std::unexpected(folder_replaced());
  }
  // On conflict only the time changes; the path stored first stays until the grant is deleted.
  static const std::string sql = std::string("INSERT INTO grants(id, root, used) VALUES(?1, ?2, ") + kNowMs +
                                 ") ON CONFLICT(id) DO UPDATE SET used=excluded.used";
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, root.id).bind(2, root.path);
  if (auto done = stmt->run(); !done) return std::unexpected(storage_error(done.error()));
  return {};
}

Result<storage::FolderRoot> open_grant(Database& db, std::string_view id) {
  std::string path;
  {
    auto stmt = db.prepare("SELECT root FROM grants WHERE id=?1");
    if (!stmt) return std::unexpected(storage_error(stmt.error()));
    stmt->bind(1, id);
    auto row = stmt->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) return std::unexpected(bad_path());
    path = stmt->text(0);
  }
  auto root = storage::open_root(path);
  if (!root) return std::unexpected(root.error());
  // The stored path may now yield another identifier; binding it would record a folder the caller
  // did not ask for.
  if (root->id != id) return std::unexpected(bad_path());
  if (auto bound = bind_root(db, *root); !bound) return std::unexpected(bound.error());
  return std::move(*root);
}

// An unknown id also succeeds, since a DELETE that matches no row is not an error.
Status forget_grant(Database& db, std::string_view id) {
  auto stmt = db.prepare("DELETE FROM grants WHERE id=?1");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, id);
  if (auto done = stmt->run(); !done) return std::unexpected(storage_error(done.error()));
  return {};
}

Result<std::vector<RecentGrant>> recent_grants(Database& db) {
  auto stmt = db.prepare("SELECT id, root FROM grants ORDER BY used DESC LIMIT ?1");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, kRecentGrants);
  std::vector<RecentGrant> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) break;
    // Copies the text, as SQLite's column memory does not outlast the next step.
    out.push_back(RecentGrant{std::string(stmt->text(0)), std::string(stmt->text(1))});
  }
  return out;
}

}  // namespace journal
