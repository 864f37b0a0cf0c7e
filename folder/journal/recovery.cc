/*
 * Settles commits that were recorded in the database but not finished. `recover` replays the
 * intent and, when that fails, returns its writes as a draft while the intent stays recorded.
 * `archive_pending` later closes it by moving texts to history, and `restore_cache` can write
 * cache edits back. The intent's index edit names a project, and the marker file on disk must name
 * the same one. Because the folder can change at any moment, both settling functions check the
 * marker before and after their database changes, inside one transaction.
 */
#include "folder/journal/recovery.h"

#include <time.h>

#include <string>
#include <utility>

#include "folder/journal/apply.h"
#include "folder/journal/cache.h"
#include "folder/journal/db.h"
#include "folder/journal/history.h"
#include "folder/journal/pending.h"
#include "folder/journal/text.h"
#include "folder/storage/policy.h"
#include "folder/storage/read.h"
#include "folder/storage/replace.h"

namespace journal {
namespace {

// A marker text that names a project: readable, version 1, an identifier that parses as a UUID.
std::optional<std::string> marker_project(std::string_view text) {
  auto marker = storage::parse_project_marker(text);
  if (!marker || marker->version != 1 || !parses_as_uuid(marker->id)) return std::nullopt;
  // The identifier is returned as written, so a braced and a plain spelling of one UUID compare as
  // different projects.
  return marker->id;
}

// Device and index alone would not do, since a rewrite in place keeps both.
bool same_file_state(const storage::FileMeta& a, const storage::FileMeta& b) {
  return a.type == b.type && a.device == b.device && a.index == b.index && a.created_ns == b.created_ns &&
         a.links == b.links && a.size == b.size && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

// File times are wall clock times, so a monotonic clock could not be compared with them.
std::int64_t wall_clock_ns() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Result<bool> has_pending(Database& db, std::string_view vault) {
  auto stmt = db.prepare("SELECT 1 FROM pending WHERE vault=?1");
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, vault);
  auto row = stmt->step();
  if (!row) return std::unexpected(storage_error(row.error()));
  return *row;
}

Result<std::vector<Write>> pending_writes(Database& db, std::string_view vault) {
  auto rows = db.prepare("SELECT ordinal, path, expected, body FROM pending_files WHERE vault=?1 ORDER BY ordinal");
  if (!rows) return std::unexpected(storage_error(rows.error()));
  rows->bind(1, vault);
  std::vector<Write> out;
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) break;
    out.push_back(to_write(pending_write_of(*rows)));
  }
  return out;
}

// The copy must come before the deletion, because the file and edit rows go away with the
// `pending` row. Media, other file types and deletions (no body) are not copied, and the intent's
// cache edits are dropped without being applied. Copying in ordinal order makes the history ids
// follow the order of the writes.
Status archive_intent(Database& db, std::string_view vault) {
  static const std::string copy = std::string("INSERT INTO history(vault, path, at, body) SELECT vault, path, ") +
                                  kNowMs +
                                  ", body FROM pending_files WHERE vault=?1 AND body IS NOT NULL AND"
                                  " (path LIKE '%.md' OR path LIKE '%.markdown' OR path LIKE '%.txt'"
                                  " OR path LIKE '.quillfen/%.json') ORDER BY ordinal";
  auto stmt = db.prepare(copy);
  if (!stmt) return std::unexpected(storage_error(stmt.error()));
  stmt->bind(1, vault);
  if (auto ok = stmt->run(); !ok) return std::unexpected(storage_error(ok.error()));
  auto clear = db.prepare("DELETE FROM pending WHERE vault=?1");
  if (!clear) return std::unexpected(storage_error(clear.error()));
  clear->bind(1, vault);
  if (auto ok = clear->run(); !ok) return std::unexpected(storage_error(ok.error()));
  return {};
}

// Runs inside the caller's transaction, which undoes the rows already inserted when a later write
// is refused.
Status archive_cached(Database& db, std::string_view vault, const std::vector<Write>& cached) {
  auto pending = has_pending(db, vault);
  if (!pending) return std::unexpected(pending.error());
  // Cached writes are taken only when no intent is recorded for the folder; otherwise the intent
  // has to be settled first.
  if (*pending) return std::unexpected(folder_replaced());
  for (const auto& w : cached) {
    // A deletion carries no text, so there is nothing to keep and it is refused.
    if (!storage::valid_relative_path(w.path) || !w.text) return std::unexpected(bad_path());
    if (!storage::is_text_path(w.path) || w.text->size() > kMaxTextBytes ||
        w.text->find('\0') != std::string::npos) {
      return std::unexpected(unsupported());
    }
    if (auto ok = detail::insert_history(db, vault, w.path, *w.text); !ok) return ok;
  }
  return {};
}

}  // namespace

Status read_project_marker(const DraftIdentity& identity, const storage::FolderRoot& root) {
  if (auto ok = storage::verify_root(root); !ok) return std::unexpected(ok.error());
  auto read = storage::read_text(root, kMarkerPath);
  // A marker that cannot be read is an error even while `initial`; only one that is absent is
  // excused.
  if (!read) return std::unexpected(folder_replaced());
  if (!*read) {
    if (identity.initial) return {};
    return std::unexpected(folder_replaced());
  }
  auto project = marker_project((*read)->text);
  if (!project || *project != identity.project) return std::unexpected(folder_replaced());
  return {};
}

Status MarkerChecks::operator()() {
  // The lock is held through the file reads, so threads arriving together wait for one check
  // instead of each reading the marker at once.
  std::lock_guard lock(mutex_);
  if (seen_) {
    if (auto ok = storage::verify_root(root_); !ok) return std::unexpected(ok.error());
    auto now = storage::stat_text(root_, kMarkerPath);
    if (now && *now && same_file_state(**now, *seen_)) return {};
    // Forgotten before the new read, so a read that fails leaves nothing for a later call to rely
    // on.
    seen_.reset();
  }
  // The metadata is taken before the read: a change after it shows as other metadata next time.
  const std::int64_t settled = wall_clock_ns() - kMarkerSettled;
  auto before = storage::stat_text(root_, kMarkerPath);
  if (auto ok = read_project_marker(identity_, root_); !ok) return ok;
  // A marker changed one second ago passes this check but is not remembered, so the next call
  // reads it again; one changed three seconds ago is remembered. An absent marker leaves `seen_`
  // empty too.
  if (before && *before && (*before)->modified_ns < settled && (*before)->changed_ns < settled) seen_ = **before;
  return {};
}

Result<std::optional<DraftIdentity>> pending_cache_identity(Database& db, const storage::FolderRoot& root) {
  std::optional<std::string> project;
  {
    // The pattern matches the index of any folder, so an edit for another folder is found and
    // refused below instead of being overlooked.
    auto rows = db.prepare(
        "SELECT key, value FROM pending_edits WHERE vault=?1 AND key GLOB 'vault:*:index' ORDER BY ordinal");
    if (!rows) return std::unexpected(storage_error(rows.error()));
    rows->bind(1, root.id);
    auto row = rows->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    // Without an index edit the intent must not touch other `vault:` keys, since nothing would say
    // which project they belong to.
    if (!*row) {
      auto any = db.prepare("SELECT EXISTS(SELECT 1 FROM pending_edits WHERE vault=?1 AND key GLOB 'vault:*')");
      if (!any) return std::unexpected(storage_error(any.error()));
      any->bind(1, root.id);
      auto found = any->step();
      if (!found) return std::unexpected(storage_error(found.error()));
      if (*found && any->integer(0) != 0) return std::unexpected(folder_replaced());
      return std::optional<DraftIdentity>();
    }
    std::string prefix = "vault:" + root.id + ":";
    // A null value would delete the index and so names no project.
    if (!rows->text(0).starts_with(prefix) || rows->is_null(1)) return std::unexpected(folder_replaced());
    project = storage::parse_index_id(rows->text(1));
    if (!project || !parses_as_uuid(*project)) return std::unexpected(folder_replaced());
    // Two index edits would leave the project ambiguous.
    auto second = rows->step();
    if (!second) return std::unexpected(storage_error(second.error()));
    if (*second) return std::unexpected(folder_replaced());
  }

  DraftIdentity identity{*project, false};
  {
    auto marker = db.prepare("SELECT ordinal, expected, body FROM pending_files WHERE vault=?1 AND path=?2");
    if (!marker) return std::unexpected(storage_error(marker.error()));
    marker->bind(1, root.id).bind(2, kMarkerPath);
    auto row = marker->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (*row) {
      // Only a creation counts: the marker must be the first write, expect no file and carry a
      // text. A marker write in any other form refuses the whole intent.
      if (marker->integer(0) != 0 || !marker->is_null(1) || marker->is_null(2)) {
        return std::unexpected(folder_replaced());
      }
      auto named = marker_project(marker->text(2));
      if (!named || *named != identity.project) return std::unexpected(folder_replaced());
      // From here a missing marker is accepted, but one on disk must still name this project.
      identity.initial = true;
    }
  }
  if (auto ok = read_project_marker(identity, root); !ok) return std::unexpected(ok.error());
  return identity;
}

// Only reads the disk, and stops at the first write that can no longer be made. Pages are judged
// by text, hash and file id; media also draw on a shared byte budget.
Status check_pending_writes(Database& db, const storage::FolderRoot& root, std::size_t media_budget) {
  auto rows = db.prepare("SELECT ordinal, path, expected, body FROM pending_files WHERE vault=?1 ORDER BY ordinal");
  if (!rows) return std::unexpected(storage_error(rows.error()));
  rows->bind(1, root.id);
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(storage_error(row.error()));
    if (!*row) break;
    PendingWrite w = pending_write_of(*rows);
    if (is_journal_media_path(w.path)) {
      if (!w.text) return std::unexpected(bad_path());
      // Each file is held to the per-file limit and to what earlier media left of the budget, so
      // the subtraction below cannot go under zero.
      auto bytes = decode_media(*w.text, std::min(media_budget, kMaxMediaBytes));
      if (!bytes) return std::unexpected(bytes.error());
      media_budget -= bytes->size();
      auto same = storage::same_content(root, w.path, *bytes);
      if (!same) return std::unexpected(same.error());
      continue;
    }
    auto current = storage::read_text(root, w.path);
    if (!current) return std::unexpected(current.error());
    if (!*current) {
      // With the file gone, a deletion is already done and a creation is still possible. Only a
      // replacement has lost the file it expected.
      if (w.text && (w.expected_hash || w.expected_id)) return std::unexpected(conflict(w.path));
      continue;
    }
    const auto& disk = **current;
    // This is what lets a replay pass over files written before the stop: their hash no longer
    // matches the expectation, but their text is the wanted one.
    if (w.text && *w.text == disk.text) continue;
    // Reached for a replacement, a deletion or a creation whose path is now taken. A file id is
    // compared only if one was recorded.
    if (!w.expected_hash || *w.expected_hash != disk.hash || (w.expected_id && *w.expected_id != disk.file_id)) {
      return std::unexpected(conflict(w.path));
    }
  }
  return {};
}

Result<std::optional<RecoveryDraft>> recover(Database& db, const storage::FolderRoot& root) {
  auto pending = has_pending(db, root.id);
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return std::optional<RecoveryDraft>();
  auto applied = apply_pending(db, root, true);
  if (applied) return std::optional<RecoveryDraft>();
  // A draft would offer these writes for a folder that is no longer the one they were made for.
  if (applied.error().kind == ErrorKind::FolderReplaced) return std::unexpected(applied.error());
  auto identity = pending_cache_identity(db, root);
  if (!identity) return std::unexpected(identity.error());
  auto writes = pending_writes(db, root.id);
  if (!writes) return std::unexpected(writes.error());
  if (*identity) {
    // The marker is read once more after the writes were loaded, so a folder exchanged in between
    // gives an error and no draft.
    if (auto ok = read_project_marker(**identity, root); !ok) return std::unexpected(ok.error());
  }
  return RecoveryDraft{std::move(*writes), storage::folder_error_text(applied.error()), *identity};
}

Status archive_pending(Database& db, const storage::FolderRoot& root, const std::optional<DraftIdentity>& identity,
                       const std::vector<CacheChange>& clear, const std::optional<std::vector<Write>>& cached) {
  return detail::in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Status {
    if (auto ok = storage::verify_root(root); !ok) return std::unexpected(ok.error());
    auto recorded = pending_cache_identity(db, root);
    if (!recorded) return std::unexpected(recorded.error());
    const auto& p = *recorded;

    // The identity the marker is checked against, when one is used.
    std::optional<DraftIdentity> used = identity ? identity : p;
    // With neither a given nor a recorded identity there is no project to compare, and the marker
    // is not looked at.
    if (used) {
      if (auto ok = read_project_marker(*used, root); !ok) return std::unexpected(ok.error());
    }
    if (cached) {
      if (!identity) return std::unexpected(folder_replaced());
      if (auto ok = archive_cached(db, root.id, *cached); !ok) return ok;
    } else {
      // A given identity must equal the recorded one, `initial` included. Giving none is allowed,
      // and the recorded one is then used for the marker checks.
      if (identity && (!p || *p != *identity)) return std::unexpected(folder_replaced());
      if (auto ok = archive_intent(db, root.id); !ok) return ok;
    }

    std::string prefix = "vault:" + root.id + ":";
    for (const auto& change : clear) {
      // Only removals are accepted here, and only of this folder's keys that contain ":recovery".
      if (change.value || !change.key.starts_with(prefix) || change.key.find(":recovery") == std::string::npos) {
        return std::unexpected(bad_path());
      }
      if (auto ok = cache_write(db, change); !ok) return ok;
    }
    if (used) {
      // Failing at this point rolls back the archive and the cleared keys together.
      if (auto ok = read_project_marker(*used, root); !ok) return std::unexpected(ok.error());
    }
    return {};
  });
}

Status restore_cache(Database& db, const storage::FolderRoot& root, const DraftIdentity& identity,
                     const std::vector<CacheChange>& changes) {
  return detail::in_transaction(db, "BEGIN IMMEDIATE", [&]() -> Status {
    if (auto ok = read_project_marker(identity, root); !ok) return ok;
    for (const auto& change : changes) {
      if (auto ok = cache_write(db, change); !ok) return ok;
    }
    // As the last step of the transaction, a changed marker still discards the edits made above.
    return read_project_marker(identity, root);
  });
}

}  // namespace journal
