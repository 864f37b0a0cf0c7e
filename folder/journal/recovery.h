#pragma once
// Finding an interrupted intent again, replaying it or handing it back as a draft, settling a
// draft, and the identity rules that bind an intent to its project.
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "folder/journal/errors.h"
#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"
#include "folder/storage/root.h"

namespace journal {

// Nothing when there is no intent or the replay finished it; a draft when the replay failed
// for any reason other than `folder_replaced`, which is returned as the error.
Result<std::optional<RecoveryDraft>> recover(Database& db, const storage::FolderRoot& root);
// The disk check of a replay: every recorded write is either already on disk or still possible.
Status check_pending_writes(Database& db, const storage::FolderRoot& root, std::size_t media_budget);
// The project of the recorded intent, from its `vault:*:index` cache edit; nothing when the
// intent edits no folder cache key.
Result<std::optional<DraftIdentity>> pending_cache_identity(Database& db, const storage::FolderRoot& root);
// The folder's marker must name `identity.project`; it may be missing only while `initial`.
Status read_project_marker(const DraftIdentity& identity, const storage::FolderRoot& root);

// The marker checks of one run of writes, each as read_project_marker makes it. The first reads
// the marker; a later one looks only at the file's metadata and reads it again when the file is
// not the one that read found, exactly as it was: identity, links, size, write and change times
// (the change time moves with every write, even one that puts the write time back). The
// metadata taken before a read stands for it only once both times lie `kMarkerSettled` before
// that read: a change within the same tick of a coarse file system clock leaves the times as
// they were. Safe to call from several threads.
class MarkerChecks {
 public:
  static constexpr std::int64_t kMarkerSettled = 2'000'000'000;  // ns; above FAT's 2 s write time

  MarkerChecks(const storage::FolderRoot& root, DraftIdentity identity) : root_(root), identity_(std::move(identity)) {}
  Status operator()();

 private:
  const storage::FolderRoot& root_;
  const DraftIdentity identity_;
  std::mutex mutex_;
  std::optional<storage::FileMeta> seen_;
};

// Drops the intent (keeping its page texts in history) or stores cached writes in history, and
// clears recovery cache keys of the folder.
Status archive_pending(Database& db, const storage::FolderRoot& root, const std::optional<DraftIdentity>& identity,
                       const std::vector<CacheChange>& clear, const std::optional<std::vector<Write>>& cached);
// Re-applies cache edits of a settled draft, between two marker checks.
Status restore_cache(Database& db, const storage::FolderRoot& root, const DraftIdentity& identity,
                     const std::vector<CacheChange>& changes);

}  // namespace journal
