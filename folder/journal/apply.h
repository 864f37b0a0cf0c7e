#pragma once
// Carrying a recorded intent out in the folder and clearing it, under one transaction: the
// intent goes only together with its cache edits and only after every file is written and its
// folder flushed.
#include <optional>
#include <vector>

#include "folder/journal/errors.h"
#include "folder/journal/pending.h"
#include "folder/journal/sqlite.h"
#include "folder/journal/types.h"
#include "folder/storage/root.h"

namespace journal {

inline constexpr std::size_t kBatchSize = 128;
inline constexpr std::size_t kBatchedBodyBytes = 65'536;
inline constexpr std::size_t kMaxWorkers = 4;
inline constexpr std::size_t kMaxMediaBytes = 33'554'432;
inline constexpr std::size_t kMediaBudgetBytes = 100'663'296;
// Writes held for one phased write_files call: their bytes stay in memory until written.
inline constexpr std::size_t kPhasedBytes = 33'554'432;

// One slot per pending write, in ordinal order: what applying reported, or nothing.
using ApplySlots = std::vector<std::optional<WrittenFile>>;

// With `check`, the disk is first compared with the intent, and writes already on disk count as
// done (the replay after a stop).
Result<ApplySlots> apply_pending(Database& db, const storage::FolderRoot& root, bool check);

Result<std::optional<WrittenFile>> apply_write(const storage::FolderRoot& root, const PendingWrite& write, bool check,
                                               const std::optional<DraftIdentity>& identity);
// Applies new small side files on up to 4 worker threads (more than 7 writes, more than one
// processor), else one by one; the first failure in batch order is returned.
Status apply_writes_parallel(const storage::FolderRoot& root, const std::vector<PendingWrite>& batch, bool check,
                             const std::optional<DraftIdentity>& identity);

// Decodes a media body within `allowance` bytes: `unsupported` when not base64, `too_large`
// past the allowance.
Result<std::string> decode_media(std::string_view text, std::size_t allowance);

}  // namespace journal
